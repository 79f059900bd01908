// Carrying correction notes out on a text: a whole-word, ASCII-case-insensitive search and
// replace in which longer originals win, a replacement already standing around a match is not
// inserted twice, and one that differs only in letter case is re-spelled.
#pragma once

#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "vocabulary/correction_notes.h"

namespace quorvil::vocabulary {

std::string apply_correction_notes_to_text(std::string_view text, const std::vector<CorrectionNote>& notes);
// The same for many texts, the notes prepared once for all of them.
std::vector<std::string> apply_correction_notes_to_texts(std::span<const std::string_view> texts,
                                                         const std::vector<CorrectionNote>& notes);
// The places at which apply_correction_notes_to_text changes the text: a plain replacement by
// different bytes, or a present correction re-spelled as a whole. Zero exactly when the text
// comes back unchanged.
std::size_t count_correction_note_changes(std::string_view text, const std::vector<CorrectionNote>& notes);
// The same count summed over many texts, the notes prepared once for all of them.
std::size_t count_correction_note_changes(std::span<const std::string_view> texts, const std::vector<CorrectionNote>& notes);

// The corrected form of the part of `text` between `start` and `end` (UTF-16 code units):
// the whole text is corrected and the two offsets carried along, so that a range starting or
// ending inside a replaced word covers the whole replacement. None for an offset inside a
// character or past the end, an empty range, or a carried range that no longer holds; with
// no usable note the plain excerpt.
std::optional<std::string> correct_text_range(std::string_view text, std::size_t start, std::size_t end,
                                              const std::vector<CorrectionNote>& notes);

// The same scan with one replacement, taken as it is (not trimmed): whole-word matches of
// `variant` become `word`.
std::string apply_spelling_pair(std::string_view text, std::string_view variant, std::string_view word);

}  // namespace quorvil::vocabulary
