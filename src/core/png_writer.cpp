/*
 * Packs raw RGBA pixels into a complete PNG held in memory. The rows, each led by a filter byte of
 * 0, go into one buffer that zlib compresses as a whole, and the result is placed between a header
 * and an end chunk behind the signature. A wrong size or a failed compression gives an error
 * instead of bytes.
 */
#include "core/png_writer.h"

#include <zlib.h>

#include <array>
#include <string_view>

namespace quorvil::core {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts the data alone while the checksum covers type and data, so the start is taken
// after the length is written.
void chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const auto start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = ::crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  put32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_rgba_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height) {
  const auto row = static_cast<std::size_t>(width) * 4;
  if (width == 0 || height == 0 || rgba.size() != row * height) return fail("Invalid image dimensions");
  std::vector<std::uint8_t> rows;
  // One extra byte a row: 2 × 3 pixels give rows of 8 bytes and (8 + 1) × 3 = 27 in all.
  rows.reserve((row + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), rgba.begin() + static_cast<std::ptrdiff_t>(y * row),
                rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
  }
  uLongf packed_size = ::compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (::compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION) !=
      Z_OK) {
    return fail("Could not compress image");
  }
  // compress2 has replaced the upper bound with the length it wrote, so the unused tail is cut
  // off.
  packed.resize(packed_size);
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return png;
}

}  // namespace quorvil::core
