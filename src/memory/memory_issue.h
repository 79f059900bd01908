// The failure codes of the vocabulary memory store and the bounded whole-file read it uses
// for all its files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil::memory {

enum class MemoryIssue : std::uint8_t { Oversized = 0, Malformed = 1, Full = 2, ReadFailed = 3, EditConflict = 4 };

// "oversized", "malformed", "full", "read_failed", "edit_conflict".
std::string_view memory_issue_spelling(MemoryIssue issue);
// "memory:" and the spelling.
std::string memory_issue_code(MemoryIssue issue);

template <class T>
using MemoryResult = std::expected<T, MemoryIssue>;

// The bytes of a regular file of at most `limit` bytes; none when nothing is at the path. The
// file is opened without following a final link and judged by the opened descriptor, so a
// link (or a folder, a device) swapped in after a look-up is refused: read_failed. Larger
// than the limit, or grown past it while read: oversized.
MemoryResult<std::optional<std::string>> read_limited_file(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace quorvil::memory
