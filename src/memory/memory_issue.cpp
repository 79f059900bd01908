/*
 * Turns failure codes into text and reads a whole file into memory under a byte limit. The path is
 * opened once and the checks that follow use that descriptor, so the file judged is the file read.
 * The size from fstat refuses early and sizes the first buffer; the bytes really read decide in
 * the end.
 */
#include "memory/memory_issue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"

namespace quorvil::memory {

std::string_view memory_issue_spelling(MemoryIssue issue) {
  switch (issue) {
    case MemoryIssue::Oversized: return "oversized";
    case MemoryIssue::Malformed: return "malformed";
    case MemoryIssue::Full: return "full";
    case MemoryIssue::ReadFailed: return "read_failed";
    case MemoryIssue::EditConflict: return "edit_conflict";
  }
  return "read_failed";
}

std::string memory_issue_code(MemoryIssue issue) { return "memory:" + std::string(memory_issue_spelling(issue)); }

MemoryResult<std::optional<std::string>> read_limited_file(const std::filesystem::path& path, std::uint64_t limit) {
  // Non-blocking, so that a pipe put in the file's place cannot hold the reader.
  core::UniqueFd fd = core::open_retrying(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd.get() < 0) {
    // Only a missing path counts as success without a value. A final link fails to open under
    // O_NOFOLLOW and ends as ReadFailed.
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(MemoryIssue::ReadFailed);
  }
  struct stat status{};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::unexpected(MemoryIssue::ReadFailed);
  if (static_cast<std::uint64_t>(status.st_size) > limit) return std::unexpected(MemoryIssue::Oversized);
  // The spare byte lets a file of unchanged size reach end of file without a resize: 10 bytes get
  // a buffer of 11, and the next read returns 0.
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(status.st_size))) + 1,
                    '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > limit) break;
      // Growth stops at limit + 1, enough to prove an excess: with limit 100 the sizes run 11, 23,
      // 47, 95, 101.
      bytes.resize(std::min<std::uint64_t>(limit + 1, bytes.size() * 2 + 1));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(MemoryIssue::ReadFailed);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return std::unexpected(MemoryIssue::Oversized);
  bytes.resize(got);
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace quorvil::memory
