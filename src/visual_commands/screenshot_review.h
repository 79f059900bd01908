// The final review of a meeting's kept screenshots after it ends (and after an import or a
// re-correction): the automatic screenshots judged by the account's image review model
// against the final transcript, a few groups at a time, and the verdicts merged into
// "review.json". A run that cannot review keeps its candidates on record as failed verdicts.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "storage/transcript_line.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kMeetingUnavailable = "Meeting unavailable";
inline constexpr std::string_view kSignInToReview = "Sign in to review screenshots";
inline constexpr std::string_view kInvalidQuorvilUrl = "Invalid Quorvil URL";
inline constexpr std::string_view kReviewRequiresHttps = "Image review requires HTTPS";
inline constexpr std::string_view kReviewHttpUnavailable = "Review HTTP unavailable";
inline constexpr std::string_view kReviewPromptUnavailable = "Review prompt unavailable";
inline constexpr std::string_view kScreenshotStorageUnavailable = "Screenshot storage unavailable";
inline constexpr std::string_view kCouldNotSaveReview = "Could not save review";

struct ReviewLimits {
  std::chrono::milliseconds request_timeout{std::chrono::seconds(45)};
  std::chrono::milliseconds run_budget{std::chrono::seconds(180)};
};

using ReviewLines = std::shared_ptr<const std::vector<storage::TranscriptLine>>;

// The review itself: success, or the reason nothing was written.
core::Task<core::Status> run_image_review(host::AppHandle app, std::string session_id, ReviewLines lines,
                                          ReviewLimits limits = {});

// The review, its failure kept as failed verdicts, then "visual-context:updated". Never fails.
core::Task<void> review_session_screenshots(host::AppHandle app, std::string session_id, ReviewLines lines,
                                            ReviewLimits limits = {});

}  // namespace quorvil::visual_commands
