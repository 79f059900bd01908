/*
 * Reads log tails and JSON files with a fixed bound on how much is taken in. Both readers demand a
 * canonical path and then open it without following a link; the tail reader hands out lines as it
 * goes, while the JSON reader collects the whole text before parsing.
 */
#include "issue_reports/bounded_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "core/json.h"
#include "core/json_outside_strings.h"
#include "core/text.h"

namespace quorvil::issue_reports {
namespace {

constexpr std::size_t kBufferBytes = 8192;

class OpenFile {
 public:
  // O_NOFOLLOW makes the open fail when the last component is a link, even one put there after the
  // canonical check.
  explicit OpenFile(const std::filesystem::path& path)
      : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {}
  ~OpenFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return m_fd; }

  // Bytes read, 0 at the end, -1 on a failure.
  ssize_t read(char* out, std::size_t size) const {
    for (;;) {
      // A read interrupted by a signal before any byte arrived is tried again.
      const ssize_t got = ::read(m_fd, out, size);
      if (got >= 0 || errno != EINTR) return got;
    }
  }

 private:
  int m_fd;
};

}  // namespace

bool is_canonical_path(const std::filesystem::path& path) {
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(path, ec);
  return !ec && canonical == path;
}

std::optional<TailRead> read_tail_lines(const std::filesystem::path& path,
                                        const std::function<void(std::string_view)>& on_line) {
  if (!is_canonical_path(path)) return std::nullopt;
  OpenFile file(path);
  struct stat info {};
  if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size >= kTailWindowBytes && ::lseek(file.fd(), static_cast<off_t>(size - kTailWindowBytes), SEEK_SET) < 0) {
    return std::nullopt;
  }
  TailRead read{size > kTailWindowBytes};
  std::array<char, kBufferBytes> buffer{};
  // Counting down from the window bounds the work even when the file grows during the read.
  std::uint64_t left = kTailWindowBytes;
  // A shortened read most likely starts inside a line, so everything up to the first newline is
  // dropped. With a window of 100 and a file of 250 bytes, reading starts at byte 150.
  bool skipping = read.truncated;
  std::string line;
  while (left > 0) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const ssize_t got = file.read(buffer.data(), wanted);
    // A failure before the first whole line gives no result; a later one ends the loop and keeps
    // what was read.
    if (got < 0 && skipping) return std::nullopt;
    if (got <= 0) break;
    left -= static_cast<std::uint64_t>(got);
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    while (!chunk.empty()) {
      const auto feed = chunk.find('\n');
      if (feed == std::string_view::npos) {
        if (!skipping) line.append(chunk);
        break;
      }
      if (skipping) {
        skipping = false;
      } else {
        line.append(chunk.substr(0, feed));
        // The view points into `line`, which is cleared next, so the callback must copy what it
        // keeps. Empty lines are passed on too.
        on_line(line);
        line.clear();
      }
      chunk.remove_prefix(feed + 1);
    }
  }
  // The last line may lack its newline.
  if (!skipping && !line.empty()) on_line(line);
  return read;
}

std::optional<core::Json> parse_bounded_json(std::string_view text) {
  if (!core::is_valid_utf8(text) || core::json_nesting_deeper_than(text, kMaxLineDepth)) return std::nullopt;
  auto parsed = core::parse_json(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<core::Json> read_json_file_bounded(const std::filesystem::path& path) {
  if (!is_canonical_path(path)) return std::nullopt;
  OpenFile file(path);
  if (file.fd() < 0) return std::nullopt;
  std::string text;
  std::array<char, kBufferBytes> buffer{};
  // At exactly the limit one more read runs, which tells a file that ends there from a longer one.
  while (text.size() <= kMaxJsonFileBytes) {
    const ssize_t got = file.read(buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  if (text.size() > kMaxJsonFileBytes) return std::nullopt;
  auto parsed = core::parse_json(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace quorvil::issue_reports
