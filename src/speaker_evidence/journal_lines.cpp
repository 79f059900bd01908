/*
 * Opens a journal and hands out its lines through a read buffer, hashing and counting them on the
 * way. The caller owns the digest and the byte count and passes the same ones to each call,
 * because both run over the whole file.
 */
#include "speaker_evidence/journal_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace quorvil::speaker_evidence {

std::expected<BufferedJournal, std::string_view> BufferedJournal::open(const std::filesystem::path& path) {
  struct stat link{};
  // A link gets its own error here; a failed lstat is left for open to report. O_NOFOLLOW also
  // refuses a link that appears between the two calls.
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return std::unexpected(kInvalidJournal);
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return std::unexpected(kJournalUnavailable);
  struct stat status{};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(kJournalUnavailable);
  if (static_cast<std::uint64_t>(status.st_size) > kJournalByteLimit) return std::unexpected(kJournalLimit);
  return BufferedJournal(std::move(fd));
}

bool BufferedJournal::read_until_newline(std::string& line, std::size_t limit) {
  // Stops once the line is over the limit, by at most one buffer. True also covers the file's end,
  // so the caller tells the cases apart by the line.
  while (line.size() <= limit) {
    if (m_at == m_filled) {
      ssize_t got = 0;
      do {
        got = ::read(m_fd.get(), m_buffer.data(), m_buffer.size());
      } while (got < 0 && errno == EINTR);
      if (got < 0) return false;
      m_at = 0;
      m_filled = static_cast<std::size_t>(got);
      if (got == 0) return true;
    }
    const char* from = m_buffer.data() + m_at;
    const auto* newline = static_cast<const char*>(std::memchr(from, '\n', m_filled - m_at));
    const std::size_t take = newline ? static_cast<std::size_t>(newline - from) + 1 : m_filled - m_at;
    line.append(from, take);
    m_at += take;
    if (newline) return true;
  }
  return true;
}

std::expected<std::optional<std::string>, std::string_view> read_journal_line(BufferedJournal& file,
                                                                              core::Sha256& digest,
                                                                              std::uint64_t& bytes_read) {
  std::string line;
  if (!file.read_until_newline(line, kJournalLineLimit)) return std::unexpected(kJournalUnavailable);
  bytes_read += line.size();
  // Counted again because the file may have grown since open measured it.
  if (line.size() > kJournalLineLimit || bytes_read > kJournalByteLimit) return std::unexpected(kJournalLimit);
  digest.update(line);
  if (line.empty()) return std::optional<std::string>{};
  // Text without a final newline is a line cut short.
  if (line.back() != '\n') return std::unexpected(kInvalidJournal);
  return std::optional<std::string>(std::move(line));
}

}  // namespace quorvil::speaker_evidence
