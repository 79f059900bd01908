// The word tests that decide whether a spelling is worth remembering: words of a text, calendar
// words, capital letters, the edit distance, and the generic-word set (built-in everyday words
// of the meeting languages and the stop words of eleven languages, compiled in).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvil::memory {

// Maximal runs of letters and digits of any script, hyphens and apostrophes.
std::vector<std::string> split_words(std::string_view text);
// One of the weekdays, months, "today", "tomorrow", "yesterday" (ASCII case folded).
bool is_calendar_word(std::string_view word);
// 2 to 20 characters with at least two ASCII capitals.
bool has_two_capitals(std::string_view word);
// Levenshtein distance counted in characters.
std::size_t edit_distance(std::string_view a, std::string_view b);
// Too common to remember: every piece is short, a calendar word or in the generic-word set; a
// capitalised common acronym ("IT", "US", "APIs") never is.
bool is_generic_term(std::string_view word);
// The collection's list for an ISO 639-1 code; empty for a code it does not hold.
const std::vector<std::string>& stop_words(std::string_view language);

// Character classes of any script.
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
bool is_upper_case(char32_t c);

}  // namespace quorvil::memory
