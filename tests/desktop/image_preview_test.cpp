// Previewing a local picture: its type from the extension, else from its bytes, and the
// refusals with their texts.
#include "desktop/image_preview.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base64.h"
#include "support/temp_dir.h"

namespace quorvil::desktop {
namespace {

namespace fs = std::filesystem;

// The eight-byte PNG signature and some filler: enough to be recognised by its bytes, though not a
// picture that could be decoded.
const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

TEST(ImagePreviewTest, TheExtensionNamesTheTypeElseTheBytesDo) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string answer;  // the type, or the refusal
  };
  // The extension is matched without regard to case and wins over the content, so PNG bytes in
  // photo.JPG are still image/jpeg. A name that is just ".png" has no extension for
  // std::filesystem, which is why its bytes decide and the same name appears with both outcomes.
  const std::vector<Case> cases = {
      {"photo.JPG", kPngBytes, "image/jpeg"},   {"photo.dat", kPngBytes, "image/png"},
      {"notes.dat", "plain text", "Unsupported image type for preview"},
      {"photo.Png", "not really", "image/png"}, {"chart.bmp", "BM", "image/bmp"},
      {"anim.gif", "x", "image/gif"},           {"shot.webp", "x", "image/webp"},
      {"scan.jpeg", "x", "image/jpeg"},         {".png", kPngBytes, "image/png"},
      {".png", "text", "Unsupported image type for preview"},
      {"jpeg-inside", "\xFF\xD8\xFF\xE0rest", "image/jpeg"},
  };
  for (const auto& [name, bytes, answer] : cases) {
    SCOPED_TRACE(name);
    testing::write_file(dir / name, bytes);
    auto url = image_data_url(dir / name);
    if (!answer.starts_with("image/")) {
      ASSERT_FALSE(url);
      EXPECT_EQ(url.error().message, answer);
      continue;
    }
    ASSERT_TRUE(url) << url.error().message;
    // The payload is the file's bytes unchanged, even where the type does not fit them.
    const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
    EXPECT_EQ(*url, "data:" + answer + ";base64," + core::base64_encode(raw));
  }
}

TEST(ImagePreviewTest, MissingLargeAndUnreadablePathsAreRefused) {
  testing::TempDir dir;
  auto missing = image_data_url(dir / "gone.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Failed to stat image: No such file or directory");

  // One byte over the bound is refused from its size, before anything is read.
  testing::write_file(dir / "big.png", "");
  // Growing the file sets its size without writing any content. The bound is 25 × 1024 × 1024 =
  // 26,214,400, so one more gives the figure in the message.
  fs::resize_file(dir / "big.png", kLargestPreviewedImage + 1);
  auto large = image_data_url(dir / "big.png");
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message, "Image too large to preview: 26214401 bytes");

  // A folder passes the size check and has a picture's extension, so the refusal comes from
  // reading it. Just the prefix is compared; the reason after it is left open.
  fs::create_directory(dir / "folder.png");
  auto folder = image_data_url(dir / "folder.png");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().message.starts_with("Failed to read image: ")) << folder.error().message;
}

}  // namespace
}  // namespace quorvil::desktop
