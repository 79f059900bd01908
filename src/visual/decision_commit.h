// Applying a decision's answer to the session and the meeting's visual-context folder: stale
// answers are discarded, kept frames become screenshots named by their SHA-256 with their
// references, near duplicates tie the utterance to the saved image instead, and the user's
// removals and the storage limits hold.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.h"
#include "visual/prepared_decision.h"
#include "visual/visual_session.h"

namespace quorvil::visual {

inline constexpr double kSpeechAcceptanceThreshold = 0.65;
inline constexpr double kVisualAcceptanceThreshold = 0.85;
inline constexpr std::size_t kMaxSavedImages = 500;
inline constexpr std::uint64_t kMaxSavedImageBytes = 134'217'728;
inline constexpr std::size_t kMaxCaptureContextChars = 500;

// The references this commit added (possibly none), or the message that ended it. Runs with
// the session locked and takes the storage lock for its storage phase. Image files written by
// a commit that fails later stay: the same name may belong to an earlier session.
core::Result<std::vector<VisualReference>> save_visual_reference(VisualContextSession& session,
                                                                 PreparedDecision request,
                                                                 const DecisionOutcome& outcome);

// save_visual_reference followed by the summary line "retention_completed".
core::Result<std::vector<VisualReference>> commit_visual_reference(VisualContextSession& session,
                                                                   PreparedDecision request,
                                                                   const DecisionOutcome& outcome);

}  // namespace quorvil::visual
