#include "visual_commands/replay_png_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace quorvil::visual_commands {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

enum class ReadEnd { Complete, Short, TimedOut };

// Appends exactly `count` bytes read from `fd` to `buffer`; Short when the stream ends or fails.
ReadEnd read_exact(int fd, std::size_t count, std::vector<std::uint8_t>& buffer,
                   std::chrono::steady_clock::time_point deadline) {
  const std::size_t start = buffer.size();
  buffer.resize(start + count);
  std::size_t done = 0;
  while (done < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ReadEnd::TimedOut;
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return ReadEnd::Short;
    if (ready == 0) continue;
    const ssize_t got = ::read(fd, buffer.data() + start + done, count - done);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return ReadEnd::Short;
    done += static_cast<std::size_t>(got);
  }
  return ReadEnd::Complete;
}

std::uint32_t big_endian_u32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

}  // namespace

core::Result<std::vector<std::uint8_t>> read_stream_png(int fd, std::chrono::steady_clock::time_point deadline) {
  std::vector<std::uint8_t> png;
  auto read = [&](std::size_t count, std::string_view short_text) -> core::Status {
    switch (read_exact(fd, count, png, deadline)) {
      case ReadEnd::Complete:
        return core::ok();
      case ReadEnd::TimedOut:
        return core::fail(std::string(kFrameExtractionTimedOut));
      case ReadEnd::Short:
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
    const bool end_chunk = std::memcmp(header + 4, "IEND", 4) == 0;
    // The header is in the buffer already: the limit counts it once, with the data and CRC.
    if (png.size() - 8 + std::uint64_t{length} + 12 > kMaxStreamFrameBytes) {
      return core::fail(std::string(kFrameExceedsLimit));
    }
    QV_TRY(read(std::size_t{length} + 4, kTruncatedFrameData));
    if (end_chunk) {
      if (length != 0) return core::fail(std::string(kInvalidPngEndChunk));
      return png;
    }
  }
}

}  // namespace quorvil::visual_commands
