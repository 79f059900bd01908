// One review group as the model sees it and as its answer comes back: each image's excerpt
// and numbered sentences in one prompt with its cache key, the cache check against the
// stored verdicts, and the model's JSON reply read into one verdict per image, a sentence
// number turned back into a transcript line and offset. Pure: no files, no requests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/transcript_line.h"
#include "visual/review_context.h"
#include "visual/review_groups.h"
#include "visual/review_results.h"

namespace quorvil::visual {

inline constexpr std::size_t kMaxReviewGroupImages = 8;
inline constexpr std::size_t kMaxGroupReplyBytes = 16'384;
inline constexpr std::size_t kReviewReasonChars = 500;
inline constexpr std::string_view kReviewCacheKeyPrefix = "review-v7-numbered-occurrences:group:";

inline constexpr std::string_view kReviewResponseExceedsLimit = "Review response exceeds limit";
inline constexpr std::string_view kInvalidGroupReviewJson = "Invalid group review JSON";
inline constexpr std::string_view kMissingGroupReviews = "Missing group reviews";
inline constexpr std::string_view kMissingOrRepeatedImage = "Missing or repeated image ID in group review";
inline constexpr std::string_view kNoTranscriptForReview = "No transcript available for review";
inline constexpr std::string_view kInvalidImageReviewResponse = "Invalid image review response";
inline constexpr std::string_view kInvalidImageReviewVerdict = "Invalid image review verdict";
inline constexpr std::string_view kInvalidDuplicateTarget = "Invalid duplicate target; candidate retained";

struct ReviewCandidate {
  std::string image_file;
  std::uint64_t captured_at_ms = 0;
  std::vector<ExcerptLine> excerpts;
  std::vector<std::uint64_t> allowed_positions;
  nlohmann::json image_context;  // the supplied context as the model reads it
};

struct PreparedReviewGroup {
  std::vector<ReviewCandidate> candidates;
  SentenceRegistry registry;
  std::string prompt;
  std::string key;
};

// The candidates' contexts in group order, the prompt (template, two line feeds, the compact
// payload with keys in byte order) and its cache key.
PreparedReviewGroup prepare_review_group(std::span<const ReviewImage> images, const ReviewTranscript& transcript,
                                         std::string_view profile_key, std::string_view prompt_template);

// Whether every image has a stored verdict other than a failure under this group's key.
bool review_group_cached(const PreparedReviewGroup& group, const std::vector<Review>& previous);

// A failed verdict with this reason for every image, in order.
std::vector<Review> failed_review_group(const PreparedReviewGroup& group, std::string_view reason);

// The model's reply read into one verdict per image, in order (a group failure fails all).
std::vector<Review> read_review_group_reply(const PreparedReviewGroup& group, std::string_view reply);

// The reply with white space and code fences around it removed.
std::string_view unwrap_model_json(std::string_view reply);

}  // namespace quorvil::visual
