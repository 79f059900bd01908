// One review group put to the image review model: each image's context logged, the cache
// asked, the account checked, the request sent within the run's deadline and the reply read
// into verdicts. Never fails: every failure becomes a failed verdict for each image.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/http_client.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "storage/transcript_line.h"
#include "visual/review_context.h"
#include "visual/review_groups.h"
#include "visual/review_results.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kReviewAccountChanged = "Review account changed";
inline constexpr std::string_view kConfigureReviewModel = "Configure an image review model in Quorvil";
inline constexpr std::string_view kReviewTimeBudgetReached = "Image review time budget reached";

// What every group of one run shares, read-only.
struct ReviewRun {
  host::AppHandle app;
  std::string session_id;
  std::filesystem::path folder;  // the meeting's visual-context folder
  std::shared_ptr<const std::vector<storage::TranscriptLine>> lines;
  std::optional<visual::ReviewTranscript> transcript;  // over `lines`, spans worked out once
  std::string token;
  std::optional<std::string> model;
  std::string protocol;
  std::string endpoint_base;
  std::string profile_key;
  std::string prompt_template;
  std::shared_ptr<core::net::HttpClient> http;
  std::vector<visual::Review> previous;
  std::chrono::steady_clock::time_point deadline;
};

// One verdict per image in order, or none when the stored verdicts answer for the group.
core::Task<std::vector<visual::Review>> review_screenshot_groups(const ReviewRun& run,
                                                                 std::vector<visual::ReviewImage> images,
                                                                 std::uint64_t group_id);

// The sign-in token of the account state: its store's error, none when no one is signed in.
core::Result<std::optional<std::string>> review_sign_in_token(const host::AppHandle& app);

}  // namespace quorvil::visual_commands
