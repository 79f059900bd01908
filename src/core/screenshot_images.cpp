/*
 * Prepares screenshots for sending and reads stored ones back. A captured frame goes through
 * bgra_to_rgb into encode_rgb_png_within_budget, which encodes, measures and shrinks until the PNG
 * fits. Stored files are checked for size before they are loaded and decoded. fit_long_edge
 * computes a target size alone and touches no pixels.
 */
#include "core/screenshot_images.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/base64.h"
#include "core/log.h"

namespace quorvil::core {

// The bound is inclusive: exactly 2,097,152 bytes still gives 0.65. Smaller budgets shrink faster
// and so need fewer encodings.
double budget_shrink_factor(std::size_t max_bytes) { return max_bytes <= 2'097'152 ? 0.65 : 0.8; }

Result<std::vector<std::uint8_t>> encode_rgb_png_within_budget(const RgbImage& image, std::size_t max_bytes) {
  const double factor = budget_shrink_factor(max_bytes);
  std::uint32_t width = image.width;
  std::uint32_t height = image.height;
  for (std::uint64_t attempt = 1;; ++attempt) {
    const bool resized = width != image.width || height != image.height;
    // Resizing from the input each time keeps the losses of repeated scaling from adding up.
    auto png = resized ? encode_png_rgb(resize_rgb(image, width, height)) : encode_png_rgb(image);
    if (!png) return png;
    if (png->size() <= max_bytes) {
      if (resized) {
        log::info(kScreenshotLog, "Screen capture resized to fit frame budget",
                  {{"original_width", image.width},
                   {"original_height", image.height},
                   {"encoded_width", width},
                   {"encoded_height", height},
                   {"bytes", png->size()},
                   {"limit", max_bytes},
                   {"attempts", attempt},
                   {"scale", factor}});
      }
      return png;
    }
    // Checked after the 1 × 1 image has been encoded and found too big, as no smaller size is left
    // to try.
    if (width == 1 && height == 1) return fail(std::string(kScreenshotBudgetTooSmall));
    // The cast truncates, so any side above 1 gets strictly smaller (2 becomes 1 with either
    // factor) and the loop must end. The floor of 1 keeps a thin image from losing a side.
    width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(factor * static_cast<double>(width)));
    height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(factor * static_cast<double>(height)));
  }
}

RgbImage bgra_to_rgb(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height) {
  RgbImage image{.pixels = {}, .width = width, .height = height};
  // Integer division drops the partial pixel: 10 bytes give 2 pixels and 6 output bytes. The width
  // and height are passed on unchecked, so they must match the data.
  const std::size_t whole = bgra.size() / 4;
  image.pixels.resize(whole * 3);
  for (std::size_t i = 0; i < whole; ++i) {
    image.pixels[i * 3] = bgra[i * 4 + 2];
    image.pixels[i * 3 + 1] = bgra[i * 4 + 1];
    image.pixels[i * 3 + 2] = bgra[i * 4];
  }
  return image;
}

Result<std::vector<std::uint8_t>> encode_frame_png_within_budget(std::span<const std::uint8_t> bgra,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  std::size_t max_bytes) {
  return encode_rgb_png_within_budget(bgra_to_rgb(bgra, width, height), max_bytes);
}

Result<RgbImage> read_screenshot_rgb(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return fail(error.message());
  // Refusing by file size first avoids reading a huge file into memory. The same limit is handed
  // to the decoder below.
  if (size > kStoredScreenshotLimit) return fail(std::string(kScreenshotExceedsLimit));
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::error_code(errno, std::generic_category()).message());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(std::error_code(errno, std::generic_category()).message());
  return decode_png_rgb(bytes, kStoredScreenshotLimit);
}

std::string png_data_url(std::span<const std::uint8_t> png) { return base64_data_url("image/png", png); }

// With a limit of 1280, 1920 × 1080 becomes 1280 × 720, while 800 × 600 stays as it is.
std::pair<std::uint32_t, std::uint32_t> fit_long_edge(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
  const double longest = static_cast<double>(std::max(width, height));
  // A 0 × 0 size would divide by zero; scale 1 is used instead, and the floor in side then makes
  // it 1 × 1.
  const double scale = longest == 0 ? 1.0 : std::min(static_cast<double>(limit) / longest, 1.0);
  const auto side = [scale](std::uint32_t value) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(scale * static_cast<double>(value))));
  };
  return {side(width), side(height)};
}

}  // namespace quorvil::core
