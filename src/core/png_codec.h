// The program's one PNG codec for screenshots: 8-bit RGB pictures in memory, their PNG form
// and an area-average resize. The decoder bounds what one stored file may claim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::core {

// 3 bytes a pixel (red, green, blue), rows top to bottom with no gap; width × height × 3 bytes.
struct RgbImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

inline constexpr std::uint64_t kMaxDecodedPixels = 24'000'000;
inline constexpr std::size_t kPngDecoderMemoryLimit = 134'217'728;
inline constexpr std::string_view kScreenshotExceedsLimit = "Screenshot exceeds limit";
inline constexpr std::string_view kScreenshotDimensionsExceedLimit = "Screenshot dimensions exceed limit";
inline constexpr std::string_view kUnsupportedScreenshotFormat = "Unsupported screenshot format";

// Decodes a PNG of at most `max_bytes` bytes into RGB: palettes, low-depth grey, transparency
// and 16-bit samples are expanded or reduced, grey is repeated into three channels and alpha
// is dropped without blending. Zero-sized and over 24,000,000-pixel pictures are refused;
// other failures carry the decoder's text.
Result<RgbImage> decode_png_rgb(std::span<const std::uint8_t> bytes, std::size_t max_bytes);

// A PNG's samples at 8 bits each, with its own channels: 1 grey, 2 grey and alpha, 3 RGB,
// 4 RGBA (palettes expanded to RGB, transparency chunks to alpha, 16-bit samples reduced).
struct Png8Image {
  std::vector<std::uint8_t> samples;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;
};

enum class Png8Failure {
  Header,  // the header cannot be read
  Bound,   // width × height outside 1..max_pixels, or the samples over max_bytes
  Data,    // the image data cannot be decoded
};

// Checks the header's size against the bounds before any buffer for the samples is made; the
// decoder's own allocations are held to max_bytes as well.
std::expected<Png8Image, Png8Failure> decode_png_8bit(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels,
                                                      std::size_t max_bytes);

// The PNG form: IHDR (8-bit RGB, no interlace), IDAT, IEND and nothing else; every row with
// the Sub filter, deflate at its fastest level. A buffer that is not width × height × 3 bytes
// or an empty size is refused.
Result<std::vector<std::uint8_t>> encode_png_rgb(const RgbImage& image);

// Each target pixel the average (rounded down) of the source block it covers: rows from
// y·H/h to max(y·H/h + 1, (y+1)·H/h), columns likewise; enlarging repeats pixels. No pixels
// when either target side is 0.
RgbImage resize_rgb(const RgbImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace quorvil::core
