/*
 * Reduces a PNG to one pixel form, so that its digest can be compared with the ledger however the
 * file was encoded. Ledger, file size, decoded shape and dimensions are checked in turn before the
 * pixels are converted and hashed. Two digests are involved: the pixels' is looked up, the file's
 * is returned.
 */
#include "selfcheck/whole_monitor/saved_raster.h"

#include <string_view>
#include <vector>

#include "core/png_codec.h"
#include "core/sha256.h"
#include "selfcheck/check_code.h"
#include "selfcheck/whole_monitor/whole_monitor_checkpoint.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::string_view kRasterInvalid = "whole_monitor_saved_raster_invalid";

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Blue, green, red, alpha for every pixel; none when a pixel is not fully opaque.
std::optional<std::vector<std::uint8_t>> opaque_bgra(const core::Png8Image& image) {
  // Widening one factor first makes the whole product run in size_t.
  const std::size_t pixels = std::size_t{image.width} * image.height;
  std::vector<std::uint8_t> out(pixels * 4);
  const std::uint8_t* in = image.samples.data();
  for (std::size_t i = 0; i < pixels; ++i, in += image.channels) {
    // A missing alpha becomes 255, so RGB 10, 20, 30 and RGBA 10, 20, 30, 255 both give 30, 20,
    // 10, 255 and the same digest.
    const std::uint8_t alpha = image.channels == 4 ? in[3] : 255;
    if (alpha != 255) return std::nullopt;
    out[i * 4] = in[2];
    out[i * 4 + 1] = in[1];
    out[i * 4 + 2] = in[0];
    out[i * 4 + 3] = alpha;
  }
  return out;
}

}  // namespace

core::Result<std::string> verify_saved_raster(std::span<const std::uint8_t> png, std::uint32_t width,
                                              std::uint32_t height, const std::set<std::string>& ledger) {
  if (auto usable = parse_approved_rasters({ledger.begin(), ledger.end()}); !usable) {
    return std::unexpected(usable.error());
  }
  if (png.empty() || png.size() > kSavedRasterFileLimit) return check_failure("whole_monitor_png_bound");
  auto decoded = core::decode_png_8bit(png, kSavedRasterPixelLimit, kSavedRasterMemoryLimit);
  if (!decoded) {
    return check_failure(decoded.error() == core::Png8Failure::Bound ? "whole_monitor_png_bound"
                                                                      : "whole_monitor_png_invalid");
  }
  if (decoded->channels != 3 && decoded->channels != 4) return check_failure("whole_monitor_png_format");
  // The conversion reads the samples without bounds checks, so their count must match the
  // dimensions and channels first.
  if (decoded->samples.size() != std::size_t{decoded->width} * decoded->height * decoded->channels) {
    return check_failure("whole_monitor_png_invalid");
  }
  if (decoded->width != width || decoded->height != height) return check_failure(kRasterInvalid);
  auto pixels = opaque_bgra(*decoded);
  decoded->samples = {};
  if (!pixels || !ledger.contains(core::sha256_hex(as_text(*pixels)))) return check_failure(kRasterInvalid);
  return core::sha256_hex(as_text(png));
}

}  // namespace quorvil::selfcheck
