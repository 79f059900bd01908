// The live visual gate: whether a new capture changed the screen enough, long enough after the
// last visual decision and with none pending, to ask about the screen without any speech.
#pragma once

#include <cstdint>
#include <optional>

#include "visual/prepared_decision.h"
#include "visual/visual_session.h"

namespace quorvil::visual_commands {

inline constexpr double kVisualChangeFraction = 0.2;

// The request for the capture seen at `captured_at_ms`, or none; writes "visual_gate" and, on a
// request, "visual_baseline". The caller holds the session's lock.
std::optional<visual::PreparedDecision> evaluate_visual_gate(visual::VisualContextSession& session,
                                                             std::uint64_t captured_at_ms);

}  // namespace quorvil::visual_commands
