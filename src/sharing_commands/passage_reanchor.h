// Moving a transcript passage from a line's text as it was spoken onto the text with the
// correction notes applied, so that a citation or a to-do still points at the same words
// after "Jon" became "John". A passage that cannot be placed unambiguously is dropped.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "summary/summary_citations.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::sharing_commands {

using LineTexts = std::unordered_map<std::string, std::string>;

// The passage on the corrected text of its line: unchanged when correcting left the line as
// it was; otherwise its quote (which must be the range it names in the uncorrected text)
// corrected and found exactly once in the corrected line. None when either fails.
std::optional<summary::CitationPassage> reanchor_passage(const summary::CitationPassage& passage,
                                                         const LineTexts& uncorrected, const LineTexts& corrected,
                                                         const std::vector<vocabulary::CorrectionNote>& notes);

// The text between two UTF-16 offsets, or none when one falls past the end or inside a
// character, or start comes after end.
std::optional<std::string> utf16_slice(const std::string& text, std::uint64_t start, std::uint64_t end);

}  // namespace quorvil::sharing_commands
