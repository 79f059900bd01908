// Correction notes carried out on summary text: on the participant line of a rendered
// summary (the comma-separated names under the participants heading), and on the tagged
// source form of a summary without touching its reference tags.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/correction_notes.h"

namespace quorvil::summary {

// The Markdown escaping of every name or label the renderer inserts: '&', '<' and '>' become
// character references, every other ASCII punctuation character gets a backslash, all other
// characters are copied.
std::string escape_markdown_text(std::string_view text);

// The line cut at every ", " that is not escaped by a backslash; the parts untrimmed.
std::vector<std::string_view> split_participant_items(std::string_view line);

struct CorrectedMarkdown {
  std::string text;
  std::size_t replaced = 0;
};

// Replaces, in the first non-blank line under a participants heading, every item whose
// lower-cased escaped form is a note's original by the note's escaped correction (a later
// note wins over an earlier one of the same key) and drops repeated names. Every other line
// is copied as it is.
CorrectedMarkdown apply_correction_notes_to_markdown(std::string_view markdown,
                                                     const std::vector<vocabulary::CorrectionNote>& notes);

// Applies the notes to the text between reference tags ("<@" ... ">"), never inside one.
void apply_correction_notes_outside_references(std::string& text, const std::vector<vocabulary::CorrectionNote>& notes);

}  // namespace quorvil::summary
