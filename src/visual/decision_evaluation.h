// What a live decision's answer becomes before it is committed: a positive answer's frames
// encoded as the PNGs that would be saved, the candidates narrowed to the answer's selection,
// and the verdict with its diagnostics. Runs with the session locked.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "visual/prepared_decision.h"
#include "visual/visual_session.h"

namespace quorvil::visual {

inline constexpr std::string_view kInvalidSelectedFrame = "Invalid selected screen frame";
inline constexpr std::string_view kNoBufferedScreen = "No buffered screen available for this decision";

// Below the mode's threshold nothing happens; above it every frame with raw pixels gets the PNG
// of those pixels within `frame_limit_bytes`. The first failure stops it (frames already done
// keep their PNG).
core::Status finish_deferred_encodings(PreparedDecision& request, std::uint64_t frame_limit_bytes,
                                       double visual_reference);

// Turns `outcome` into the commit's verdict: the selection narrows the frames (an id beyond them
// or no frame left is a failure). An answer of an earlier run or generation is left for the
// commit to discard.
void evaluate_decision_result(VisualContextSession& session, PreparedDecision& request, DecisionOutcome& outcome,
                              std::uint64_t decision_at_ms);

// The deferred encodings with their "deferred_encoding_completed" line, then the evaluation.
void evaluate_live_decision(VisualContextSession& session, PreparedDecision& request, DecisionOutcome& outcome,
                            std::uint64_t decision_at_ms, std::uint64_t frame_limit_bytes);

}  // namespace quorvil::visual
