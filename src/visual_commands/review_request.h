// One review group's request to the image review model: the prompt, then for every
// screenshot its name and a PNG data URL (shrunk until each fits the upload size), sent once
// in the Responses or Chat Completions form, and the reply's text read within a fixed
// ceiling. The status and the token usage go to the meeting's diagnostics; every failure is
// one short text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/net/http_client.h"
#include "core/runtime.h"

namespace quorvil::visual_commands {

inline constexpr std::uint32_t kReviewLongEdge = 1600;
inline constexpr std::size_t kMaxReviewPngBytes = 786'368;
inline constexpr std::uint32_t kSmallestShrinkSide = 129;
inline constexpr std::size_t kMaxReviewUploadBytes = 8'388'608;
inline constexpr std::size_t kMaxReviewReplyBytes = 65'536;
inline constexpr std::size_t kMaxProfileErrorBytes = 300;

inline constexpr std::string_view kEmptyReviewGroup = "Empty review group";
inline constexpr std::string_view kReviewGroupTooLarge = "Review group exceeds image limit";
inline constexpr std::string_view kUnsupportedReviewProtocol = "Unsupported image review protocol";
inline constexpr std::string_view kInvalidScreenshotPath = "Invalid screenshot path";
inline constexpr std::string_view kScreenshotUnavailable = "Screenshot unavailable";
inline constexpr std::string_view kScreenshotOutsideMeeting = "Screenshot is outside this meeting";
inline constexpr std::string_view kReviewPreviewTooLarge = "Review preview exceeds upload limit";
inline constexpr std::string_view kReviewUploadTooLarge = "Review upload exceeds limit";
inline constexpr std::string_view kReviewRequestFailed = "Image review request failed or timed out";
inline constexpr std::string_view kReviewReplyTooLarge = "Image review response exceeds limit";
inline constexpr std::string_view kInvalidReviewReply = "Invalid image review response";
inline constexpr std::string_view kReviewDidNotComplete = "Image review response did not complete";
inline constexpr std::string_view kReviewNoContent = "Image review returned no content";
inline constexpr std::string_view kReviewProfilePrefix = "Quorvil image review profile: ";

struct ReviewRequest {
  std::shared_ptr<core::net::HttpClient> http;  // its time-out bounds the exchange
  std::string base;
  std::string token;
  std::string model;
  std::string protocol;  // "responses" or "chat_completions"
  std::string prompt;
  std::vector<std::filesystem::path> images;
  std::uint64_t group_id = 0;
  std::string request_id;
};

// The checks made before anything is read or sent: the image count, the protocol and that
// every screenshot lies in its folder.
core::Status check_review_request(const ReviewRequest& request);

// The reply text, or the failure's text.
core::Task<core::Result<std::string>> send_review_request(ReviewRequest request);

// The base without trailing slashes and "/v1" segments, then "/v1/" and the endpoint.
std::string review_endpoint_url(std::string_view base, std::string_view endpoint);

// The PNG a screenshot is sent as: at most 1,600 pixels on the long edge, shrunk until it is
// at most 786,368 bytes. Blocking.
core::Result<std::vector<std::uint8_t>> review_preview_png(const std::filesystem::path& path);

// The text of a completed Responses reply: its assistant messages' output texts joined.
core::Result<std::string> responses_output_text(const core::Json& reply);

}  // namespace quorvil::visual_commands
