/*
 * Checks and converts UTF-8 and UTF-16 text and maps offsets between the two. The UTF-8 loops
 * share one pattern: decode_utf8 moves pos forward, and a failed decode counts as one replacement
 * character, so lengths and offsets agree with what utf8_to_utf16 produces. Ill-formed input
 * therefore gives a result rather than an error, except in is_valid_utf8.
 */
#include "core/text.h"

#include <cstdint>
#include <cstring>

#include "core/code_points.h"
#include "core/utf8_decode.h"

namespace quorvil::core {
namespace {

std::size_t units_of(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Sixteen ASCII bytes at a time, the common case.
    std::uint64_t words[2];
    if (text.size() - pos >= sizeof words) {
      std::memcpy(words, text.data() + pos, sizeof words);
      // ASCII bytes have their top bit clear, so a zero mask passes all sixteen whatever the byte
      // order. Otherwise one character is decoded and the block test is tried again from there.
      if (((words[0] | words[1]) & 0x8080808080808080) == 0) {
        pos += sizeof words;
        continue;
      }
    }
    if (!decode_utf8(text, pos)) return false;
  }
  return true;
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    append_utf8(out, decode_utf8(bytes, pos).value_or(kReplacementCharacter));
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = decode_utf8(text, pos).value_or(kReplacementCharacter);
    if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D
      // give 0xD83D and lower ten bits 0x200 give 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t u = text[i];
    // The bound on i + 1 is tested before the next unit is read, so a high surrogate at the very
    // end falls through to the replacement branch.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      // The low half has been used up with the high one.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacementCharacter);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) units += units_of(decode_utf8(text, pos).value_or(kReplacementCharacter));
  return units;
}

std::optional<std::size_t> utf16_offset_to_byte(std::string_view text, std::size_t units) {
  std::size_t counted = 0;
  std::size_t pos = 0;
  while (counted < units) {
    if (pos >= text.size()) return std::nullopt;
    counted += units_of(decode_utf8(text, pos).value_or(kReplacementCharacter));
  }
  // The count overshoots when the offset falls inside a surrogate pair: asking for unit 1 of a
  // text that starts with U+1F600 counts 2 and gives none.
  if (counted != units) return std::nullopt;
  return pos;
}

std::optional<std::size_t> byte_offset_to_utf16(std::string_view text, std::size_t byte) {
  if (byte > text.size()) return std::nullopt;
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < byte) units += units_of(decode_utf8(text, pos).value_or(kReplacementCharacter));
  // An offset inside a character is refused: byte 1 of a two-byte "é" leaves pos at 2.
  if (pos != byte) return std::nullopt;
  return units;
}

// The result is a view into the caller's text and must not outlive it; text of nothing but spaces
// gives an empty view.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    // Bytes of multi-byte UTF-8 characters lie outside A to Z, so they pass through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

}  // namespace quorvil::core
