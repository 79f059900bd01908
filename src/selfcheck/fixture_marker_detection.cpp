#include "selfcheck/fixture_marker_detection.h"

#include <algorithm>
#include <limits>

#include "core/png_codec.h"
#include "selfcheck/fixture_marker.h"

namespace quorvil::selfcheck {
namespace {

using visual::CapturedScreenFrame;
using visual::FrameView;

constexpr std::uint64_t kMaxFixturePixels = 16'777'216;
constexpr std::size_t kMaxFixtureDecodeBytes = 67'108'864;
constexpr std::uint64_t kMinCell = 8;
constexpr std::uint64_t kMaxCell = 64;
constexpr std::uint64_t kOriginStep = 4;

// A difference that stops at zero.
constexpr int above(int a, int b) { return a > b ? a - b : 0; }

bool is_magenta(const std::uint8_t* bgra) {
  const int blue = bgra[0], green = bgra[1], red = bgra[2];
  return above(blue, green) >= 101 && blue >= 151 && red >= 171 && above(red, green) >= 101;
}

bool is_green(const std::uint8_t* bgra) {
  const int blue = bgra[0], green = bgra[1], red = bgra[2];
  return above(green, blue) >= 101 && green >= 171 && above(green, red) >= 101;
}

bool grid_at(const FrameView& frame, std::uint64_t x, std::uint64_t y, std::uint64_t cell) {
  const std::uint64_t width = frame.width;
  auto sample = [&](int square) {
    const std::uint64_t column = static_cast<std::uint64_t>(square % kFixtureMarkerSide);
    const std::uint64_t row = static_cast<std::uint64_t>(square / kFixtureMarkerSide);
    const std::uint64_t px = x + cell / 2 + column * cell;
    const std::uint64_t py = y + cell / 2 + row * cell;
    return frame.pixels.data() + (py * width + px) * 4;
  };
  if (!is_magenta(sample(0))) return false;
  for (int square = 0; square < kFixtureMarkerSide * kFixtureMarkerSide; ++square) {
    const std::uint8_t* pixel = sample(square);
    if (fixture_marker_bit(square) ? !is_magenta(pixel) : !is_green(pixel)) return false;
  }
  return true;
}

// Exactly width × height × 4 bytes, the product within 64 bits.
bool whole_pixels(const FrameView& frame) {
  const std::uint64_t width = frame.width;
  const std::uint64_t height = frame.height;
  if (width != 0 && height > std::numeric_limits<std::uint64_t>::max() / 4 / width) return false;
  return frame.pixels.size() == width * height * 4;
}

// Whether every pixel is fully opaque and whether any is magenta, in one pass without early
// exits, which the compiler turns into wide instructions (a clean frame is read to its end
// either way).
struct PixelSurvey {
  bool opaque = true;
  bool magenta = false;
};

PixelSurvey survey_pixels(std::span<const std::uint8_t> bgra) {
  unsigned translucent = 0;
  unsigned magenta = 0;
  for (std::size_t at = 0; at + 4 <= bgra.size(); at += 4) {
    translucent |= static_cast<unsigned>(bgra[at + 3] != 255);
    magenta |= static_cast<unsigned>(is_magenta(&bgra[at]));
  }
  return {translucent == 0, magenta != 0};
}

// The grid at some cell size and origin of a frame of whole pixels.
bool grid_anywhere(const FrameView& frame) {
  const std::uint64_t width = frame.width;
  const std::uint64_t height = frame.height;
  const std::uint64_t shorter = std::min(width, height);
  for (std::uint64_t cell = kMinCell; cell <= kMaxCell; ++cell) {
    const std::uint64_t side = kFixtureMarkerSide * cell;
    if (side > shorter) continue;
    for (std::uint64_t y = 0; y <= height - side; y += kOriginStep) {
      for (std::uint64_t x = 0; x <= width - side; x += kOriginStep) {
        if (grid_at(frame, x, y, cell)) return true;
      }
    }
  }
  return false;
}

}  // namespace

bool find_fixture_marker(const FrameView& frame) {
  if (!whole_pixels(frame)) return false;
  // Every placement's first square is magenta: a frame without a magenta pixel (a clean frame,
  // the usual case) shows no marker, which one pass over its pixels tells.
  return survey_pixels(frame.pixels).magenta && grid_anywhere(frame);
}

core::Result<CapturedScreenFrame> decode_fixture_png(std::span<const std::uint8_t> bytes) {
  auto decoded = core::decode_png_8bit(bytes, kMaxFixturePixels, kMaxFixtureDecodeBytes);
  if (!decoded) {
    return core::fail(decoded.error() == core::Png8Failure::Bound ? "visual_png_bound" : "visual_png_invalid");
  }
  const core::Png8Image& image = *decoded;
  if (image.channels != 3 && image.channels != 4) return core::fail("visual_png_format");
  const std::size_t pixels = std::size_t{image.width} * image.height;
  if (image.samples.size() != pixels * image.channels) return core::fail("visual_png_invalid");
  CapturedScreenFrame frame;
  frame.width = image.width;
  frame.height = image.height;
  frame.pixels.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* from = image.samples.data() + i * image.channels;
    std::uint8_t* to = frame.pixels.data() + i * 4;
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
    to[3] = image.channels == 4 ? from[3] : 255;
  }
  return frame;
}

bool png_contains_fixture_marker(std::span<const std::uint8_t> bytes) {
  auto frame = decode_fixture_png(bytes);
  return frame && find_fixture_marker(*frame);
}

bool any_frame_unclean(std::span<const FrameView> frames, std::uint64_t width, std::uint64_t height) {
  for (const FrameView& frame : frames) {
    const bool sized = width != 0 && height != 0 && width <= kMaxFixturePixels / height;
    if (!sized || width * height > kMaxFixturePixels) return true;
    if (frame.width != width || frame.height != height || frame.pixels.size() != width * height * 4) return true;
    // The opacity of every pixel and the marker's quick test, read in the same pass.
    const auto survey = survey_pixels(frame.pixels);
    if (!survey.opaque || (survey.magenta && grid_anywhere(frame))) return true;
  }
  return false;
}

}  // namespace quorvil::selfcheck
