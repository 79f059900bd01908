// Reading a clock journal line by line through an 8192-byte buffer, every byte fed to the
// journal's digest as it is consumed, with the journal's size limits.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_io.h"
#include "core/sha256.h"

namespace quorvil::speaker_evidence {

inline constexpr std::size_t kJournalLineLimit = 524288;            // including the newline
inline constexpr std::uint64_t kJournalByteLimit = 134217728;       // 128 MiB

inline constexpr std::string_view kJournalUnavailable = "journal_unavailable";
inline constexpr std::string_view kInvalidJournal = "invalid_journal";
inline constexpr std::string_view kJournalLimit = "journal_limit";

class BufferedJournal {
 public:
  explicit BufferedJournal(core::UniqueFd fd) : m_fd(std::move(fd)) {}
  // The journal at `path` for reading: "invalid_journal" for a symbolic link,
  // "journal_unavailable" when it cannot be opened, "journal_limit" over 128 MiB.
  static std::expected<BufferedJournal, std::string_view> open(const std::filesystem::path& path);

  // Appends the bytes up to and including the next newline (or to the end of the file) to
  // `line`, at most `limit` bytes in all; false on a read error.
  bool read_until_newline(std::string& line, std::size_t limit);

 private:
  core::UniqueFd m_fd;
  std::array<char, 8192> m_buffer{};
  std::size_t m_at = 0;
  std::size_t m_filled = 0;
};

// One line with its newline, none at the end of the file (no pending bytes), or the reason:
// "journal_limit" (a line over 524288 bytes, more than 128 MiB read), "journal_unavailable"
// (a read error), "invalid_journal" (bytes without their newline at the end).
std::expected<std::optional<std::string>, std::string_view> read_journal_line(BufferedJournal& file,
                                                                              core::Sha256& digest,
                                                                              std::uint64_t& bytes_read);

}  // namespace quorvil::speaker_evidence
