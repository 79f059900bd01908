// "review.json": the final review's verdict on each screenshot of a meeting, and the readers
// around it: the screenshots to review, the ones taken by hand, the merge of new verdicts into
// stored ones, and the screenshot list as the verdicts leave it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "visual/visual_references.h"

namespace quorvil::visual {

inline constexpr std::string_view kReviewFileName = "review.json";
inline constexpr std::uint64_t kMaxReferencesFileBytes = 16'777'216;
inline constexpr std::uint64_t kMaxReviewFileBytes = 4'194'304;
inline constexpr std::size_t kMaxReviewedReferences = 2000;
inline constexpr std::string_view kManualTranscriptPrefix = "manual:";

enum class Relevance : std::uint8_t { Relevant = 0, Irrelevant = 1, Uncertain = 2, Failed = 3 };

// One verdict, the members in the order of the file.
struct Review {
  std::string image_file;
  std::string key;
  Relevance relevance = Relevance::Failed;
  std::optional<std::string> transcript_id;
  std::optional<std::string> transcript_text;
  std::optional<std::string> placement_text;
  std::optional<std::uint64_t> placement_start_utf16;
  core::Json placement_error = nullptr;
  std::string reason;

  friend bool operator==(const Review&, const Review&) = default;
};

// The word of a verdict ("relevant", ...); a word, or an object whose one member is named
// after it, read back.
std::string_view relevance_name(Relevance relevance);
std::optional<Relevance> relevance_from(const core::Json& value);

// 64 hexadecimal digits (either case) and ".png".
bool is_review_image_name(std::string_view name);
// A transcript id of at least 7 characters that begins with "manual:".
bool is_manual_transcript_id(std::string_view transcript_id);

// The references to review: valid names of existing files not removed, by capture time, the
// first 2000. "Screenshot manifest exceeds limit" over 16 MiB, else the system's or the
// parser's text.
core::Result<std::vector<VisualReference>> load_review_references(const std::filesystem::path& folder);

// The stored verdicts in file order; none for a missing, oversized or damaged file.
std::vector<Review> load_reviews(const std::filesystem::path& folder);
// The verdicts by image, a later record of an image replacing an earlier one.
std::map<std::string, Review> reviews_by_image(const std::vector<Review>& reviews);

std::set<std::string> manual_image_files(const std::vector<VisualReference>& references);
// The references whose image was not also taken by hand, in order.
std::vector<VisualReference> automatic_review_candidates(const std::vector<VisualReference>& references);

Review failed_review(std::string image_file, std::string key, std::string reason);

// Each new verdict replaces the image's stored ones and moves to the end, except that a
// failure keeps the latest successful verdict (logged as "review_cache_preserved" in the
// folder).
void merge_reviews(const std::filesystem::path& folder, std::vector<Review>& stored, const std::vector<Review>& fresh);

// The compact text of "review.json".
core::Result<std::string> serialize_reviews(const std::vector<Review>& reviews);

// The references as the verdicts leave them: automatic ones judged irrelevant dropped, placed
// ones moved to the verdict's line and sentence; manual ones untouched.
std::vector<VisualReference> apply_review_to_references(const std::filesystem::path& folder,
                                                        std::vector<VisualReference> references);
// The same with the verdicts already read (`reviews_by_image`).
std::vector<VisualReference> apply_review_to_references(const std::map<std::string, Review>& reviews,
                                                        std::vector<VisualReference> references);

}  // namespace quorvil::visual
