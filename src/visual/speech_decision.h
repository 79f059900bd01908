// Whether an utterance, or a screen change the live gate wants judged, is worth a decision:
// either skipped with its reason (an utterance whose screen is saved already is tied to that
// screenshot instead) or turned into a request with its frame reserved.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "visual/prepared_decision.h"
#include "visual/visual_session.h"

namespace quorvil::visual {

inline constexpr std::size_t kMaxTranscriptIdBytes = 256;
inline constexpr std::size_t kMaxSegmentChars = 1000;
inline constexpr std::size_t kMaxPendingDecisions = 2;
inline constexpr std::uint64_t kMaxPinnedBytes = 134'217'728;
inline constexpr std::size_t kMaxCompletedTranscripts = 2000;
inline constexpr double kScreenChangedFraction = 0.2;
inline constexpr std::uint64_t kDefaultCaptureContextTtlMs = 45'000;

// Text: a final transcript line; visual: a screen change, whose text may be empty and whose
// frame is the one on screen at the time, without lookback.
enum class DecisionMode { text, visual };

// Runs with the session locked. On a submission the transcript id is pending with the bytes
// its frame pins and the frame's image key is reserved, until the commit or a pause.
std::optional<PreparedDecision> prepare_speech_decision(VisualContextSession& session, std::string_view transcript_id,
                                                        std::uint64_t speech_timestamp_ms, std::string_view text,
                                                        DecisionMode mode);

}  // namespace quorvil::visual
