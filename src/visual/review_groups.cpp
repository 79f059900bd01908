/*
 * Folds a flat list of screenshot references into one entry per image, orders the entries by
 * earliest capture and moves them into batches. The functions share no state and each works on the
 * previous one's result, so sorting has to come before chunking if the batches are to follow
 * capture time. The remaining functions filter verdicts by image name and read options, falling
 * back to defaults.
 */
#include "visual/review_groups.h"

#include <algorithm>
#include <map>

#include "core/json.h"
#include "visual/visual_options.h"

namespace quorvil::visual {
namespace {

// With no references the result stays UINT64_MAX, which sorts the image last.
std::uint64_t earliest_capture(const ReviewImage& image) {
  std::uint64_t earliest = UINT64_MAX;
  for (const auto& reference : image.references) earliest = std::min(earliest, reference.captured_at_ms);
  return earliest;
}

}  // namespace

std::vector<ReviewImage> unique_review_images(const std::vector<VisualReference>& candidates) {
  std::vector<ReviewImage> images;
  std::map<std::string, std::size_t> index;
  for (const auto& reference : candidates) {
    // emplace leaves an existing entry alone, so `at->second` is the image's slot either way:
    // files a, b, a give slots 0, 1, 0.
    const auto [at, added] = index.emplace(reference.image_file, images.size());
    if (added) images.push_back({reference.image_file, {}});
    images[at->second].references.push_back(reference);
  }
  return images;
}

void sort_review_images(std::vector<ReviewImage>& images) {
  std::ranges::stable_sort(images, {}, earliest_capture);
}

std::vector<std::vector<ReviewImage>> chunk_review_groups(std::vector<ReviewImage> images, std::size_t group_size) {
  // A step of 0 would never advance the loop below. With 7 images and a size of 3 the groups hold
  // 3, 3 and 1.
  group_size = std::max<std::size_t>(group_size, 1);
  std::vector<std::vector<ReviewImage>> groups;
  for (std::size_t at = 0; at < images.size(); at += group_size) {
    const std::size_t end = std::min(images.size(), at + group_size);
    groups.emplace_back(std::make_move_iterator(images.begin() + at), std::make_move_iterator(images.begin() + end));
  }
  return groups;
}

void drop_manual_reviews(std::vector<Review>& reviews, const std::set<std::string>& manual_images) {
  std::erase_if(reviews, [&](const Review& review) { return manual_images.contains(review.image_file); });
}

commands::DecisionOptions decision_options_or_default(std::optional<commands::DecisionOptions> options) {
  return options.value_or(commands::DecisionOptions{});
}

commands::DecisionOptions read_review_options(const std::filesystem::path& folder) {
  const auto text = core::read_text_file(folder / kOptionsFileName);
  return decision_options_or_default(
      commands::decision_options_from_json(text ? std::optional<std::string_view>(*text) : std::nullopt));
}

}  // namespace quorvil::visual
