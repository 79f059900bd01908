// Walking UTF-8 text one character at a time for the citation code: a character is a lead
// byte with the continuation bytes that follow it (a stray or broken sequence reads as
// U+FFFD with the bytes it spans), white space is Unicode White_Space.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quorvil::summary {

struct TextChar {
  char32_t point = 0;
  std::size_t size = 1;
};

// The character starting at byte `at` (< text.size()).
TextChar char_at(std::string_view text, std::size_t at);

// Unicode White_Space, with ASCII answered without a table look-up.
bool is_space_character(char32_t c);

std::uint64_t count_characters(std::string_view text);

// [first, last) of text[begin, end) without white space at either end; first == last when
// nothing else is there.
std::pair<std::size_t, std::size_t> trimmed_range(std::string_view text, std::size_t begin, std::size_t end);
std::string_view trim_whitespace(std::string_view text);
bool is_blank(std::string_view text);

// The text without white space at its ends and every run of white space inside it one space.
std::string fold_whitespace(std::string_view text);

// Whether a text holds one fixed text, asked of many texts: the shift table is made once.
// The candidate lines of a citation often share its common words, so a window is compared as
// a whole only when its last byte matches, and that byte alone decides the shift.
class SubstringSearcher {
 public:
  // The needle must outlive the searcher.
  explicit SubstringSearcher(std::string_view needle);

  // An empty needle is in every text.
  bool found_in(std::string_view text) const;

 private:
  std::string_view m_needle;
  std::array<std::size_t, 256> m_shift{};
};

}  // namespace quorvil::summary
