// Unicode code points of UTF-8 text, and the character classes the stores need (Unicode letters
// and digits, white space), independent of the process locale.
#pragma once

#include <string>
#include <string_view>

namespace quorvil::core {

// Invalid sequences become U+FFFD.
std::u32string utf8_to_code_points(std::string_view text);
std::string code_points_to_utf8(std::u32string_view points);
// Appends the UTF-8 bytes of one code point.
void append_utf8(std::string& out, char32_t c);

// Alphabetic or numeric in the Unicode sense (letters with diacritics, CJK, digits of any script).
bool is_unicode_alphanumeric(char32_t c);
// Alphabetic in the Unicode sense (letters of any script, not digits).
bool is_unicode_alphabetic(char32_t c);
// Unicode White_Space.
bool is_unicode_whitespace(char32_t c);

// Trims Unicode white space at both ends.
std::u32string_view trim_unicode_whitespace(std::u32string_view text);
// The same for UTF-8 text.
std::string trim_unicode_whitespace(std::string_view text);
// Whether UTF-8 text is empty or Unicode white space only.
inline bool is_unicode_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

}  // namespace quorvil::core
