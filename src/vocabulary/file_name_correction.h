// Correcting texts against the names of a meeting's attached files: a word of a file name
// that holds "claw" is often heard as "cloud", and the other way round. Combined with the
// meeting's correction notes, this is the context correction of the texts a model writes
// about the meeting (to-do descriptions, notes, topics, document hints and file names).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/correction_notes.h"

namespace quorvil::vocabulary {

// The words of the files' names: each path's last component without its last extension, cut
// into runs of Unicode letters and digits; each word once, in order of first appearance.
std::vector<std::string> file_name_keyterms(const std::vector<std::string>& paths);

// The first occurrence of `word` in `text` (ASCII letter case ignored) replaced by
// `replacement` spelled like the match: all upper case, capitalised, or lower case. None when
// the word does not occur.
std::optional<std::string> replace_first_word_keeping_case(std::string_view text, std::string_view word,
                                                           std::string_view replacement);

// The text with the "claw"/"cloud" confusions of the file-name words put right.
std::string correct_file_name_spellings(std::string_view text, const std::vector<std::string>& paths);

// With paths: the file-name spellings first; then, always, the correction notes.
std::string correct_with_file_names_and_notes(std::string_view text, const std::vector<std::string>& paths,
                                     const std::vector<CorrectionNote>& notes);

}  // namespace quorvil::vocabulary
