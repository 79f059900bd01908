// How the final review batches a meeting's screenshots: one entry per image with all its
// references, ordered by the image's earliest capture, cut into groups of the options' size;
// and the stored verdicts with the hand-taken images left out.
#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "commands/decision_options.h"
#include "visual/review_results.h"
#include "visual/visual_references.h"

namespace quorvil::visual {

struct ReviewImage {
  std::string image_file;
  std::vector<VisualReference> references;  // at least one
};

// The images of the candidates in order of first occurrence, each with its references.
std::vector<ReviewImage> unique_review_images(const std::vector<VisualReference>& candidates);
// Stably by the earliest capture among each image's references.
void sort_review_images(std::vector<ReviewImage>& images);
// Groups of `group_size` (at least 1) in order, the last possibly shorter.
std::vector<std::vector<ReviewImage>> chunk_review_groups(std::vector<ReviewImage> images, std::size_t group_size);

void drop_manual_reviews(std::vector<Review>& reviews, const std::set<std::string>& manual_images);

commands::DecisionOptions decision_options_or_default(std::optional<commands::DecisionOptions> options);
// The meeting's stored options ("options.json"); the defaults when it is missing or invalid.
commands::DecisionOptions read_review_options(const std::filesystem::path& folder);

}  // namespace quorvil::visual
