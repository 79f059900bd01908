// The saved raster check over small generated PNGs of each colour layout: the ledger's form,
// the bounds, the layouts it takes and the pixels it refuses.
#include "selfcheck/whole_monitor/saved_raster.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cctype>

#include "core/sha256.h"

namespace quorvil::selfcheck {
namespace saved_raster_test {

constexpr std::uint32_t kWidth = 4;
constexpr std::uint32_t kHeight = 3;

// A PNG of `samples` (rows without gaps) in libpng's simplified `format`.
std::vector<std::uint8_t> png_of(const std::vector<std::uint8_t>& samples, std::uint32_t format,
                                 const std::vector<std::uint8_t>& colormap = {}) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = format;
  image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 3);
  png_alloc_size_t size = 0;
  const void* map = colormap.empty() ? nullptr : colormap.data();
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, map));
  std::vector<std::uint8_t> bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, samples.data(), 0, map));
  bytes.resize(size);
  return bytes;
}

// Pixel i has red i·20, green 100 + i, blue 255 − i.
std::vector<std::uint8_t> rgb_pixels() {
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
    out.insert(out.end(), {static_cast<std::uint8_t>(i * 20), static_cast<std::uint8_t>(100 + i),
                           static_cast<std::uint8_t>(255 - i)});
  }
  return out;
}

std::vector<std::uint8_t> rgba_pixels(std::uint8_t last_alpha = 255) {
  const auto rgb = rgb_pixels();
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  out.back() = last_alpha;
  return out;
}

// The digest of the pictures' one normal form.
std::string normal_digest() {
  const auto rgb = rgb_pixels();
  std::string bgra;
  for (std::size_t i = 0; i < rgb.size(); i += 3) bgra += {char(rgb[i + 2]), char(rgb[i + 1]), char(rgb[i]), char(255)};
  return core::sha256_hex(bgra);
}

std::string outcome(const std::vector<std::uint8_t>& png, const std::set<std::string>& ledger,
                    std::uint32_t width = kWidth) {
  auto verified = verify_saved_raster(png, width, kHeight, ledger);
  if (!verified) return verified.error().message;
  return *verified == core::sha256_hex({reinterpret_cast<const char*>(png.data()), png.size()}) ? "file digest"
                                                                                                   : "another digest";
}

TEST(SavedRaster, EachLayoutBoundAndPixelRule) {
  const std::set<std::string> ledger = {normal_digest(), std::string(64, 'a')};
  const auto rgb = png_of(rgb_pixels(), PNG_FORMAT_RGB);
  const auto rgba = png_of(rgba_pixels(), PNG_FORMAT_RGBA);
  // Each pixel its own palette entry.
  std::vector<std::uint8_t> indexes(kWidth * kHeight);
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<std::uint8_t>(i);
  const auto palette = png_of(indexes, PNG_FORMAT_RGB_COLORMAP, rgb_pixels());
  std::set<std::string> many;
  for (int i = 0; i < 129; ++i) many.insert(core::sha256_hex(std::to_string(i)));
  auto upper = normal_digest();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<std::uint8_t> oversized(kSavedRasterFileLimit + 1, 0);
  std::copy(rgb.begin(), rgb.end(), oversized.begin());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> png;
    std::set<std::string> ledger;
    std::string expected;
    std::uint32_t width = kWidth;
  };
  const std::vector<Case> cases = {
      {"RGB", rgb, ledger, "file digest"},
      {"RGBA, every alpha 255", rgba, ledger, "file digest"},
      {"a palette", palette, ledger, "file digest"},
      {"an empty ledger", rgb, {}, "whole_monitor_ledger_invalid"},
      {"129 entries", rgb, many, "whole_monitor_ledger_invalid"},
      {"an upper-case entry", rgb, {upper}, "whole_monitor_ledger_invalid"},
      {"one byte over the file bound", oversized, ledger, "whole_monitor_png_bound"},
      {"no bytes", {}, ledger, "whole_monitor_png_bound"},
      {"no PNG", {1, 2, 3, 4}, ledger, "whole_monitor_png_invalid"},
      {"grey", png_of(std::vector<std::uint8_t>(kWidth * kHeight, 9), PNG_FORMAT_GRAY), ledger,
       "whole_monitor_png_format"},
      {"an alpha of 254", png_of(rgba_pixels(254), PNG_FORMAT_RGBA), ledger, "whole_monitor_saved_raster_invalid"},
      {"not in the ledger", rgb, {std::string(64, 'a')}, "whole_monitor_saved_raster_invalid"},
      {"another width", rgb, ledger, "whole_monitor_saved_raster_invalid", kWidth + 1},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.png, c.ledger, c.width), c.expected) << c.name;
  // One picture, two files: the same normal form, two file digests.
  EXPECT_NE(*verify_saved_raster(rgb, kWidth, kHeight, ledger), *verify_saved_raster(rgba, kWidth, kHeight, ledger));
}

}  // namespace saved_raster_test
}  // namespace quorvil::selfcheck
