/*
 * Turns a window's icons into one small PNG data URL and answers nothing as soon as a step fails.
 * The process is checked first, then the display is asked for the icons, the nearest usable one is
 * resampled to a fixed square, and the encoded PNG must keep within a size limit.
 */
#include "visual/app_icon.h"

#include <chrono>
#include <cstdlib>

#include "core/base64.h"
#include "core/png_writer.h"

namespace quorvil::visual {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxIconPngBytes = 65536;

std::uint64_t distance(const platform::ScreenIcon& icon) {
  // Signed 64-bit values let an icon smaller than 32 give a negative difference instead of a
  // wrapped one.
  const auto dx = std::llabs(static_cast<long long>(icon.width) - kIconSize);
  const auto dy = std::llabs(static_cast<long long>(icon.height) - kIconSize);
  return static_cast<std::uint64_t>(dx + dy);
}

// Each output pixel averages the source pixels of its share of the icon, weighted by their
// alpha so that transparent pixels lend no colour; an icon smaller than 32 repeats its pixels.
std::vector<std::uint8_t> resample(const platform::ScreenIcon& icon) {
  std::vector<std::uint8_t> out(kIconSize * kIconSize * 4, 0);
  for (std::uint32_t oy = 0; oy < kIconSize; ++oy) {
    const std::uint64_t y0 = std::uint64_t{oy} * icon.height / kIconSize;
    // The max keeps at least one source row. From 48 rows, output row 0 reads row 0 and row 1
    // reads rows 1 and 2; from 16, output rows 0 and 1 both read row 0.
    const std::uint64_t y1 = std::max(y0 + 1, std::uint64_t{oy + 1} * icon.height / kIconSize);
    for (std::uint32_t ox = 0; ox < kIconSize; ++ox) {
      const std::uint64_t x0 = std::uint64_t{ox} * icon.width / kIconSize;
      const std::uint64_t x1 = std::max(x0 + 1, std::uint64_t{ox + 1} * icon.width / kIconSize);
      std::uint64_t sum[3] = {0, 0, 0};
      std::uint64_t alpha = 0;
      for (auto y = y0; y < y1; ++y) {
        for (auto x = x0; x < x1; ++x) {
          const auto* p = &icon.rgba[(y * icon.width + x) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{p[c]} * p[3];
          alpha += p[3];
        }
      }
      auto* q = &out[(std::size_t{oy} * kIconSize + ox) * 4];
      const auto count = (y1 - y0) * (x1 - x0);
      // Adding half the divisor rounds to nearest, and a share without alpha skips the division by
      // zero.
      for (int c = 0; c < 3; ++c) q[c] = alpha ? static_cast<std::uint8_t>((sum[c] + alpha / 2) / alpha) : 0;
      q[3] = static_cast<std::uint8_t>((alpha + count / 2) / count);
    }
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> icon_pixels_32(const std::vector<platform::ScreenIcon>& icons) {
  const platform::ScreenIcon* nearest = nullptr;
  for (const auto& icon : icons) {
    // resample indexes the bytes by width and height without checking, so a buffer of any other
    // length is passed over here.
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) continue;
    // On a tie the earlier icon stays: 16 × 16 and 48 × 48 are both 32 away.
    if (!nearest || distance(icon) < distance(*nearest)) nearest = &icon;
  }
  if (!nearest) return std::nullopt;
  return resample(*nearest);
}

std::optional<std::string> app_icon_data_url(const CaptureContext& context, const CaptureWindow& window) {
  if (window.pid < 0 || window.window_id > 0xffffffffu) return std::nullopt;
  // A pid may have passed to another process since the listing; no stamp at all also counts as
  // different.
  if (context.screen->launch_stamp(window.pid) != window.launch_stamp) return std::nullopt;
  auto pixels = icon_pixels_32(
      context.screen->window_icons(static_cast<std::uint32_t>(window.window_id), std::chrono::steady_clock::now() + 500ms));
  if (!pixels) return std::nullopt;
  auto png = core::encode_rgba_png(*pixels, kIconSize, kIconSize);
  if (!png || png->empty() || png->size() > kMaxIconPngBytes) return std::nullopt;
  return core::base64_data_url("image/png", *png);
}

}  // namespace quorvil::visual
