// The account's vocabulary memory folder and its hand-editable `vocabulary.md`: a strict
// reader, the key and validity of an entry, the two small textual editors that keep
// everything else the user wrote, the revision of a text and the atomic replacement of every
// file of the folder. Callers hold the memory lock; nothing here takes one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory_entry.h"
#include "memory/memory_files.h"
#include "memory/memory_issue.h"

namespace quorvil::memory {

inline constexpr std::uint64_t kVocabularyFileLimit = 16'384;
inline constexpr std::string_view kVocabularyFileName = "vocabulary.md";
inline constexpr std::string_view kPreviousVocabularyFileName = "previous-vocabulary.md";
inline constexpr std::string_view kStateFileName = "state.json";

// What a folder without a vocabulary file starts from.
extern const std::string_view kVocabularyTemplate;

// <user data dir>/<account scope>/memory/default; the "u0" scope when nobody is signed in.
std::filesystem::path memory_dir(std::optional<std::int64_t> user_id);

// The text split at runs of Unicode white space, joined with single blanks.
std::string entry_key(std::string_view text);
bool is_valid_memory_term(std::string_view key);

// Lowercase hexadecimal SHA-256 of 0x01 and the text, or of the one byte 0x00 for no file.
std::string vocabulary_revision(const std::optional<std::string>& text);

// None when the folder has no vocabulary file; oversized above 16,384 bytes, malformed when
// not UTF-8, read_failed otherwise.
MemoryResult<std::optional<std::string>> read_vocabulary_file(const std::filesystem::path& folder,
                                                              MemoryFiles& files = disk_memory_files());

// The entries in file order (term = entry key, source manual, no provenance), or malformed.
MemoryResult<std::vector<MemoryEntry>> parse_vocabulary(std::string_view text);

// One bullet per entry at the end of its section ("## Names", "## Terms"; appended when
// missing). Leading U+FEFF and CRLF line endings are kept.
std::string insert_entry_bullets(std::string_view text, const std::vector<MemoryEntry>& entries);
// The bullets of `key`: the first becomes "- replacement" and the rest go, or all go.
std::string rewrite_entry_bullets(std::string_view text, std::string_view key,
                                  const std::optional<std::string>& replacement);

// Creates the folder, then replaces the file durably (".tmp" file, flush, rename, folder
// flush): read_failed on any failure, the target unchanged.
MemoryResult<void> replace_memory_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorvil::memory
