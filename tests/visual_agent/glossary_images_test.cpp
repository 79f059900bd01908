// The screenshots the glossary sends: their send size, the ones that cannot be read left
// out, and the walk that stops past 128 MiB of files.
#include "visual_agent/screenshot_glossary.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "visual_commands/review_fixture.h"

namespace quorvil::visual_agent {
namespace {

namespace fs = std::filesystem;
using visual_commands::fixtures::data_url_size;
using visual_commands::fixtures::png_of;
using visual_commands::fixtures::reference_to;
using visual_commands::fixtures::write_text;

// The file is named after the hash of its own bytes, and the returned reference carries that name.
// The extension is .png whatever the bytes are, so a test can store something that only looks like
// a screenshot.
visual::VisualReference stored(const fs::path& folder, const std::string& bytes, std::uint64_t at) {
  const std::string name = core::sha256_hex(bytes) + ".png";
  write_text(folder / name, bytes);
  return reference_to(name, "l", at);
}

TEST(GlossaryImagesTest, ScreenshotsAreSentAtMostSixteenHundredPixelsWide) {
  quorvil::testing::TempDir dir;
  // The wide image is halved, 3200 by 2000 to 1600 by 1000; the small one is already under the
  // limit and must not be enlarged.
  const auto wide = stored(dir.path(), png_of(3200, 2000, 10), 1);
  const auto small = stored(dir.path(), png_of(800, 600, 200, true), 2);
  const auto images = prepare_glossary_images(dir.path(), {wide, small});
  ASSERT_TRUE(images) << images.error().message;
  ASSERT_EQ(images->size(), 2u);
  EXPECT_EQ((*images)[0].mime, "image/png");
  EXPECT_EQ((*images)[0].filename, wide.image_file);
  EXPECT_EQ(data_url_size((*images)[0].url), (std::pair<std::uint32_t, std::uint32_t>{1600, 1000}));
  EXPECT_EQ(data_url_size((*images)[1].url), (std::pair<std::uint32_t, std::uint32_t>{800, 600}));
}

TEST(GlossaryImagesTest, UnreadableAndFarScreenshotsAreLeftOut) {
  quorvil::testing::TempDir dir;
  // The name matches the content's hash, so what makes this file unusable is that its bytes are no
  // PNG.
  const auto broken = stored(dir.path(), "not a png", 1);
  EXPECT_TRUE(prepare_glossary_images(dir.path(), {broken})->empty());
  // A first file past the walk's limit: nothing is walked.
  const auto huge = reference_to(std::string(64, 'a') + ".png", "l", 2);
  // The comma expression first creates the empty file, because resize_file needs an existing one,
  // then grows it to one byte past the limit without writing that much data.
  fs::resize_file((write_text(dir.path() / huge.image_file, ""), dir.path() / huge.image_file), kMaxGlossaryWalkBytes + 1);
  const auto readable = stored(dir.path(), png_of(40, 30, 5), 3);
  // The readable image comes after the huge one and is not reached: passing the limit ends the
  // walk. A broken file, in contrast, is skipped on its own and the readable one beside it is
  // kept.
  EXPECT_TRUE(prepare_glossary_images(dir.path(), {huge, readable})->empty());
  EXPECT_EQ(prepare_glossary_images(dir.path(), {readable, broken})->size(), 1u);
}

}  // namespace
}  // namespace quorvil::visual_agent
