// UTF-8 and UTF-16 helpers. Offsets that the front end sees are UTF-16 code units (what
// JavaScript strings count); files and the native side hold UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil::core {

bool is_valid_utf8(std::string_view text);
// Replaces every invalid sequence with U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// Invalid UTF-8 is converted as if sanitized first.
std::u16string utf8_to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Number of UTF-16 code units the UTF-8 text encodes to.
std::size_t utf16_length(std::string_view text);
// Byte offset in `text` of the UTF-16 offset `units`; nullopt when it lies beyond the end or
// inside a surrogate pair.
std::optional<std::size_t> utf16_offset_to_byte(std::string_view text, std::size_t units);
// UTF-16 offset of the byte offset `byte` (which must be at a character boundary).
std::optional<std::size_t> byte_offset_to_utf16(std::string_view text, std::size_t byte);

std::string_view trim(std::string_view text);
std::string to_lower_ascii(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);

// The value of one hexadecimal digit (either case); -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace quorvil::core
