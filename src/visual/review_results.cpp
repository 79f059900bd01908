/*
 * Reads, merges, serializes and applies the verdicts on screenshots. Manifest references are
 * filtered, sorted and capped for review; new verdicts are merged into the stored ones, and on
 * later reads the verdicts rewrite or drop references by image name. Manual status is worked out
 * per image from the whole reference list, so the full list has to be passed in. Reading the
 * manifest reports errors, while reading the verdicts treats every problem as having none.
 */
#include "visual/review_results.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <array>

#include "core/json_tree.h"
#include "diagnostics/diagnostics_log.h"
#include "visual/screenshot_names.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;

// Indexed by the numeric value of Relevance, in both directions, so the order here must match the
// enumerators.
constexpr std::array<std::string_view, 4> kRelevanceNames = {"relevant", "irrelevant", "uncertain", "failed"};

// A required string member.
bool read_text(const core::Json& record, std::string_view key, std::string& out) {
  auto found = record.find(key);
  if (found == record.end() || !found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

// An optional string member, null or absent counting as none.
bool read_optional_text(const core::Json& record, std::string_view key, std::optional<std::string>& out) {
  auto found = record.find(key);
  if (found == record.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

// Strict on purpose of typing: a missing required member or one of the wrong type refuses the
// whole record. Only "placementError" is taken as whatever JSON it holds.
std::optional<Review> review_from(const core::Json& record) {
  if (!record.is_object()) return std::nullopt;
  Review review;
  if (!read_text(record, "imageFile", review.image_file) || !read_text(record, "key", review.key) ||
      !read_text(record, "reason", review.reason)) {
    return std::nullopt;
  }
  auto relevance = record.find("relevance");
  if (relevance == record.end()) return std::nullopt;
  auto parsed = relevance_from(*relevance);
  if (!parsed) return std::nullopt;
  review.relevance = *parsed;
  if (!read_optional_text(record, "transcriptId", review.transcript_id) ||
      !read_optional_text(record, "transcriptText", review.transcript_text) ||
      !read_optional_text(record, "placementText", review.placement_text)) {
    return std::nullopt;
  }
  if (auto start = record.find("placementStartUtf16"); start != record.end() && !start->is_null()) {
    // Negative and fractional numbers are refused here, so 12 is accepted but -1 and 12.5 are not.
    if (!start->is_number_unsigned()) return std::nullopt;
    review.placement_start_utf16 = start->get<std::uint64_t>();
  }
  if (auto error = record.find("placementError"); error != record.end()) review.placement_error = *error;
  return review;
}

core::Json optional_text_json(const std::optional<std::string>& text) {
  return text ? core::Json(*text) : core::Json(nullptr);
}

// Absent texts are written as null, while an absent "placementStartUtf16" is left out altogether.
// review_from reads both forms as none, so a record survives the round trip.
core::Json review_json(const Review& review) {
  core::Json record = {{"imageFile", review.image_file},
                       {"key", review.key},
                       {"relevance", relevance_name(review.relevance)},
                       {"transcriptId", optional_text_json(review.transcript_id)},
                       {"transcriptText", optional_text_json(review.transcript_text)},
                       {"placementText", optional_text_json(review.placement_text)}};
  if (review.placement_start_utf16) record["placementStartUtf16"] = *review.placement_start_utf16;
  record["placementError"] = review.placement_error;
  record["reason"] = review.reason;
  return record;
}

std::string system_text(int error) { return std::strerror(error); }

// stat follows symbolic links, so a link to a regular file counts, while a directory or a dangling
// link does not.
bool names_regular_file(const fs::path& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

// The value under the single key is ignored. An object with no members or several stays an object,
// fails the string test below and gives none.
std::optional<Relevance> relevance_from(const core::Json& value) {
  const core::Json* name = &value;
  // The single-key object form of an enumeration ({"relevant": null}) reads as its key.
  core::Json key;
  if (value.is_object() && value.size() == 1) {
    key = value.begin().key();
    name = &key;
  }
  if (!name->is_string()) return std::nullopt;
  const auto& text = name->get_ref<const std::string&>();
  for (std::size_t i = 0; i < kRelevanceNames.size(); ++i) {
    if (text == kRelevanceNames[i]) return static_cast<Relevance>(i);
  }
  return std::nullopt;
}

std::string_view relevance_name(Relevance relevance) { return kRelevanceNames[static_cast<std::size_t>(relevance)]; }

bool is_review_image_name(std::string_view name) {
  // 64 digits and 4 characters of extension make 68. The length is tested first because substr(64)
  // throws on a name shorter than that.
  return name.size() == 68 && name.substr(64) == ".png" && is_sha256_hex(name.substr(0, 64));
}

bool is_manual_transcript_id(std::string_view transcript_id) {
  return transcript_id.size() >= kManualTranscriptPrefix.size() && transcript_id.starts_with(kManualTranscriptPrefix);
}

core::Result<std::vector<VisualReference>> load_review_references(const fs::path& folder) {
  const fs::path path = folder / kReferencesFileName;
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) {
    // A meeting without a manifest has nothing to review, which is a success. Other stat errors
    // are passed on as the system's text.
    if (errno == ENOENT) return std::vector<VisualReference>{};
    return core::fail(system_text(errno));
  }
  // The size is checked before reading so that an oversized manifest is not loaded into memory.
  if (static_cast<std::uint64_t>(status.st_size) > kMaxReferencesFileBytes) {
    return core::fail("Screenshot manifest exceeds limit");
  }
  auto text = core::read_text_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto references = QV_TRY(parse_visual_references(*text));
  const auto removed = QV_TRY(load_removed_images(folder));
  // Filtering comes before the cut to the limit, so references to removed or missing images do not
  // take places from usable ones.
  std::erase_if(references, [&](const VisualReference& r) {
    return !is_review_image_name(r.image_file) || removed.contains(r.image_file) || !names_regular_file(folder / r.image_file);
  });
  // Equal capture times keep their manifest order. Sorting before the resize means that the latest
  // captures are the ones cut: of 2005 references the last 5 go.
  std::ranges::stable_sort(references, {}, &VisualReference::captured_at_ms);
  if (references.size() > kMaxReviewedReferences) references.resize(kMaxReviewedReferences);
  return references;
}

std::vector<Review> load_reviews(const fs::path& folder) {
  const fs::path path = folder / kReviewFileName;
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0 || static_cast<std::uint64_t>(status.st_size) > kMaxReviewFileBytes) return {};
  auto text = core::read_text_file(path);
  if (!text) return {};
  const auto parsed = core::parse_json_or_discarded(*text);
  if (!parsed.is_array()) return {};
  std::vector<Review> reviews;
  reviews.reserve(parsed.size());
  for (const auto& record : parsed) {
    auto review = review_from(record);
    // One unreadable record discards the whole list, including the records already read, so
    // callers never work with part of the verdicts.
    if (!review) return {};
    reviews.push_back(std::move(*review));
  }
  return reviews;
}

std::map<std::string, Review> reviews_by_image(const std::vector<Review>& reviews) {
  std::map<std::string, Review> by_image;
  for (const auto& review : reviews) by_image.insert_or_assign(review.image_file, review);
  return by_image;
}

// One manual reference is enough to mark the image, even when its other references are automatic.
std::set<std::string> manual_image_files(const std::vector<VisualReference>& references) {
  std::set<std::string> manual;
  for (const auto& r : references) {
    if (r.transcript_id.starts_with(kManualTranscriptPrefix)) manual.insert(r.image_file);
  }
  return manual;
}

// Works per image: the automatic references of a manual image are left out as well.
std::vector<VisualReference> automatic_review_candidates(const std::vector<VisualReference>& references) {
  const auto manual = manual_image_files(references);
  std::vector<VisualReference> candidates;
  for (const auto& r : references) {
    if (!manual.contains(r.image_file)) candidates.push_back(r);
  }
  return candidates;
}

// The transcript and placement members stay unset, so apply_review_to_references leaves the
// image's references as they are.
Review failed_review(std::string image_file, std::string key, std::string reason) {
  return Review{.image_file = std::move(image_file),
                .key = std::move(key),
                .relevance = Relevance::Failed,
                .reason = std::move(reason)};
}

// Changes `stored` in memory only; the folder is used for the diagnostics event. Fresh verdicts
// are taken in order, so a later one for the same image meets the result of the earlier one.
void merge_reviews(const fs::path& folder, std::vector<Review>& stored, const std::vector<Review>& fresh) {
  for (const auto& review : fresh) {
    const auto same_image = [&](const Review& r) { return r.image_file == review.image_file; };
    if (review.relevance == Relevance::Failed) {
      // Searching from the back finds the most recent verdict that is not a failure, should the
      // image have several.
      auto previous = std::ranges::find_if(stored.rbegin(), stored.rend(), [&](const Review& r) {
        return same_image(r) && r.relevance != Relevance::Failed;
      });
      if (previous != stored.rend()) {
        // Copied before the erase below, which removes the element that `previous` points to.
        Review kept = *previous;
        diagnostics::append_diagnostics_event(folder, "review_cache_preserved",
                                              {{"image_file", review.image_file},
                                               {"failed_attempt_key", review.key},
                                               {"previous_key", kept.key},
                                               {"reason", review.reason}});
        std::erase_if(stored, same_image);
        // The kept verdict moves to the end too: stored A, B and a failed A give B, A with A's old
        // verdict.
        stored.push_back(std::move(kept));
        continue;
      }
    }
    // Reached by every successful verdict, and by a failure with no earlier success to keep.
    // Erasing first leaves one record per fresh image.
    std::erase_if(stored, same_image);
    stored.push_back(review);
  }
}

core::Result<std::string> serialize_reviews(const std::vector<Review>& reviews) {
  core::Json list = core::Json::array();
  for (const auto& review : reviews) list.push_back(review_json(review));
  // dump() throws on text that is not valid UTF-8; the exception is turned into an error result
  // here.
  try {
    return list.dump();
  } catch (const core::Json::exception& failure) {
    return core::fail(failure.what());
  }
}

std::vector<VisualReference> apply_review_to_references(const fs::path& folder,
                                                        std::vector<VisualReference> references) {
  return apply_review_to_references(reviews_by_image(load_reviews(folder)), std::move(references));
}

std::vector<VisualReference> apply_review_to_references(const std::map<std::string, Review>& reviews,
                                                        std::vector<VisualReference> references) {
  if (reviews.empty()) return references;
  // Collected before any transcript id is rewritten below, so a verdict cannot change which images
  // count as manual.
  const auto manual = manual_image_files(references);
  // Gives null for a manual image even when a verdict for it is stored, which keeps both passes
  // below off manual references. The pointer stays valid because `reviews` is not modified.
  const auto review_of = [&](const VisualReference& r) -> const Review* {
    if (manual.contains(r.image_file)) return nullptr;
    auto found = reviews.find(r.image_file);
    return found == reviews.end() ? nullptr : &found->second;
  };
  // Only Irrelevant drops a reference; uncertain and failed verdicts leave it in the list.
  std::erase_if(references, [&](const VisualReference& r) {
    const auto* review = review_of(r);
    return review != nullptr && review->relevance == Relevance::Irrelevant;
  });
  for (auto& r : references) {
    const auto* review = review_of(r);
    if (review == nullptr || !review->transcript_id) continue;
    r.transcript_id = *review->transcript_id;
    // Text and start are replaced together, so an old offset is not left pointing into new text,
    // even when the verdict has no start. Without placement text only the transcript id changes.
    if (review->placement_text) {
      r.transcript_text = *review->placement_text;
      r.placement_start_utf16 = review->placement_start_utf16;
    }
  }
  return references;
}

}  // namespace quorvil::visual
