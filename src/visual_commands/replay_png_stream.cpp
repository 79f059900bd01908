/*
 * Cuts a single PNG out of a byte stream by following its chunk lengths. Each read asks for
 * exactly the bytes known to belong to the picture, so the descriptor is left at the first byte of
 * the next one. After an error that position is lost and the stream cannot be read further as
 * frames.
 */
#include "visual_commands/replay_png_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "core/deadline_read.h"

namespace quorvil::visual_commands {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t big_endian_u32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

}  // namespace

core::Result<std::vector<std::uint8_t>> read_stream_png(int fd, std::chrono::steady_clock::time_point deadline) {
  std::vector<std::uint8_t> png;
  // Exactly `count` more bytes; a stream that ends or fails first gives `short_text`.
  auto read = [&](std::size_t count, std::string_view short_text) -> core::Status {
    // Growing the buffer may move it, so pointers into png hold only until the next read.
    const std::size_t start = png.size();
    png.resize(start + count);
    switch (core::read_before_deadline(fd, std::as_writable_bytes(std::span(png).subspan(start)), deadline).end) {
      case core::ReadEnd::Filled:
        return core::ok();
      case core::ReadEnd::TimedOut:
        return core::fail(std::string(kFrameExtractionTimedOut));
      case core::ReadEnd::Ended:
      case core::ReadEnd::Failed:
        break;
    }
    return core::fail(std::string(short_text));
  };
  QV_TRY(read(kPngSignature.size(), kFrameStreamEndedBeforeHeader));
  if (!std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin())) {
    return core::fail(std::string(kInvalidFramePngHeader));
  }
  for (;;) {
    QV_TRY(read(8, kTruncatedFrameChunk));
    const std::uint8_t* header = png.data() + png.size() - 8;
    const std::uint32_t length = big_endian_u32(header);
    // Worked out now, because the next read can invalidate `header`.
    const bool end_chunk = std::memcmp(header + 4, "IEND", 4) == 0;
    // The header is in the buffer already: the limit counts it once, with the data and CRC.
    if (png.size() - 8 + std::uint64_t{length} + 12 > kMaxStreamFrameBytes) {
      // Refused before the buffer grows, so a bogus length cannot cause a huge allocation. A first
      // chunk of 13 bytes counts as 16 - 8 + 13 + 12 = 33: signature 8, header 8, data 13 and CRC
      // 4.
      return core::fail(std::string(kFrameExceedsLimit));
    }
    // The four extra bytes are the chunk's CRC, which is kept in the picture.
    QV_TRY(read(std::size_t{length} + 4, kTruncatedFrameData));
    if (end_chunk) {
      if (length != 0) return core::fail(std::string(kInvalidPngEndChunk));
      return png;
    }
  }
}

}  // namespace quorvil::visual_commands
