/*
 * Decodes UTF-8 one character at a time and builds trimming, white-space folding and character
 * counting on that decoder, next to a byte-wise substring search. The decoder reports a size of at
 * least one byte even for broken input, which is what lets the loops over it move forward and end.
 */
#include "summary/passage_text.h"

#include <cstring>

#include "core/code_points.h"

namespace quorvil::summary {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// The lead byte sets the wanted length and the continuation bytes add six bits each: E2 82 AC
// wants 3, starts with 2 and ends as 0x20AC.
TextChar char_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  const std::size_t wanted = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  std::size_t size = 1;
  while (size < wanted && at + size < text.size() && is_continuation(static_cast<unsigned char>(text[at + size]))) {
    ++size;
  }
  // A stray continuation byte lands here with a wanted length of 1; a sequence cut short spans
  // just the bytes that were there.
  if (size != wanted || wanted == 1 || lead > 0xF4) return {kReplacementCharacter, size};
  char32_t point = lead & (0xFF >> (wanted + 1));
  for (std::size_t i = 1; i < size; ++i) point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, surrogates and values past the Unicode range: C0 80 decodes to 0,
  // below the 0x80 a two-byte form must reach.
  if (point < kSmallest[wanted] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return {kReplacementCharacter, size};
  }
  return {point, size};
}

bool is_space_character(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return core::is_unicode_whitespace(c);
}

std::uint64_t count_characters(std::string_view text) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += char_at(text, i).size) ++count;
  return count;
}

std::pair<std::size_t, std::size_t> trimmed_range(std::string_view text, std::size_t begin, std::size_t end) {
  // Cut at `end` so that a character is never read across the end of the range.
  const std::string_view range = text.substr(0, end);
  std::size_t first = begin;
  while (first < end) {
    const TextChar c = char_at(range, first);
    if (!is_space_character(c.point)) break;
    first += c.size;
  }
  std::size_t last = end;
  while (last > first) {
    // The start of the character before `last`: a lead byte at most three bytes back, else
    // the byte itself.
    std::size_t start = last - 1;
    while (start > first && last - start < 4 && is_continuation(static_cast<unsigned char>(range[start]))) --start;
    TextChar c = char_at(range, start);
    // In "a" followed by a stray 0x80 the step back reaches "a", whose one byte stops short of
    // `last`, so the stray byte is taken alone.
    if (start + c.size != last) {
      start = last - 1;
      c = char_at(range, start);
    }
    if (!is_space_character(c.point)) break;
    last = start;
  }
  return {first, last};
}

std::string_view trim_whitespace(std::string_view text) {
  const auto [first, last] = trimmed_range(text, 0, text.size());
  return text.substr(first, last - first);
}

bool is_blank(std::string_view text) { return trim_whitespace(text).empty(); }

std::string fold_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    const TextChar c = char_at(text, i);
    if (is_space_character(c.point)) {
      // A space is only written before a following character, so white space at the ends vanishes:
      // " a \t b " becomes "a b".
      pending_space = !out.empty();
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(text.substr(i, c.size));
    }
    i += c.size;
  }
  return out;
}

SubstringSearcher::SubstringSearcher(std::string_view needle) : m_needle(needle) {
  m_shift.fill(needle.size());
  for (std::size_t i = 0; i + 1 < needle.size(); ++i) {
    // The distance from a byte's last place to the needle's end, the final byte left out so that
    // no shift is zero: "abcab" gives a 1, b 3, c 2 and other bytes 5.
    m_shift[static_cast<unsigned char>(needle[i])] = needle.size() - 1 - i;
  }
}

bool SubstringSearcher::found_in(std::string_view text) const {
  const std::size_t size = m_needle.size();
  if (size == 0) return true;
  // Without this the unsigned subtraction in the loop bound would wrap.
  if (text.size() < size) return false;
  const auto last = static_cast<unsigned char>(m_needle[size - 1]);
  for (std::size_t at = 0; at <= text.size() - size;) {
    const auto end = static_cast<unsigned char>(text[at + size - 1]);
    if (end == last && std::memcmp(text.data() + at, m_needle.data(), size - 1) == 0) return true;
    at += m_shift[end];
  }
  return false;
}

}  // namespace quorvil::summary
