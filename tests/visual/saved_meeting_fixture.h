// A meeting folder of its own whose visual-context folder holds screenshots named by the
// SHA-256 of their bytes, with the references, removals and review verdicts written as the
// program writes them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "support/temp_dir.h"
#include "visual/review_results.h"
#include "visual/visual_references.h"
#include "visual_commands/review_fixture.h"

namespace quorvil::visual::fixtures {

class SavedMeeting {
 public:
  SavedMeeting() { std::filesystem::create_directories(folder()); }

  std::filesystem::path meeting() const { return m_dir.path() / "m1"; }
  std::filesystem::path folder() const { return meeting() / "data" / "visual-context"; }

  // Stores the bytes under their digest with the extension; the stored name.
  std::string add_image(const std::string& bytes, std::string_view extension = "png") {
    const std::string name = core::sha256_hex(bytes) + "." + std::string(extension);
    visual_commands::fixtures::write_text(folder() / name, bytes);
    return name;
  }
  // A plain PNG of the size whose shade makes it distinct.
  std::string add_png(std::uint8_t shade, std::uint32_t width = 16, std::uint32_t height = 8) {
    return add_image(visual_commands::fixtures::png_of(width, height, shade));
  }

  void write_references(const std::vector<VisualReference>& references) const {
    visual_commands::fixtures::write_text(folder() / kReferencesFileName, *serialize_visual_reference(references));
  }
  void write_removed(const RemovedImages& removed) const { ASSERT_TRUE(save_removed_images(folder(), removed)); }
  void write_reviews(const std::vector<Review>& reviews) const {
    visual_commands::fixtures::write_text(folder() / kReviewFileName, *serialize_reviews(reviews));
  }

 private:
  testing::TempDir m_dir;
};

inline VisualReference said_at(std::string image_file, std::uint64_t at_ms, std::string text = "said",
                               std::string transcript_id = "l1") {
  auto reference = visual_commands::fixtures::reference_to(std::move(image_file), std::move(transcript_id), at_ms, std::move(text));
  return reference;
}

inline Review verdict(std::string image_file, Relevance relevance) {
  Review review;
  review.image_file = std::move(image_file);
  review.key = std::string(64, '0');
  review.relevance = relevance;
  review.reason = "judged";
  return review;
}

}  // namespace quorvil::visual::fixtures
