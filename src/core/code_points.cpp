/*
 * Converts between UTF-8 and code points and classifies characters. Trimming and cutting decode
 * the text to UTF-32, work on whole code points and encode the result again, so a multi-byte
 * character is never split. Letters and digits beyond ASCII are looked up in a C.UTF-8 locale of
 * their own, while white space is a fixed list.
 */
#include "core/code_points.h"

#include <locale.h>
#include <wctype.h>

#include "core/code_point_visit.h"

namespace quorvil::core {
namespace {

// glibc's C.UTF-8 classifies the whole of Unicode; the process locale is left alone.
locale_t unicode_ctype() {
  // Created once, on first use, and kept for the life of the process. If that fails it stays null,
  // and the classifiers then answer false for everything beyond ASCII.
  static locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits go in the lead byte, then two groups of 6.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::u32string utf8_to_code_points(std::string_view text) {
  std::u32string points;
  // An upper bound, as each code point takes at least one byte.
  points.reserve(text.size());
  for_each_code_point(text, [&points](char32_t c) { points.push_back(c); });
  return points;
}

std::string code_points_to_utf8(std::u32string_view points) {
  std::string out;
  out.reserve(points.size());
  for (char32_t c : points) append_utf8(out, c);
  return out;
}

bool is_unicode_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  locale_t locale = unicode_ctype();
  if (locale == static_cast<locale_t>(0)) return false;
  return ::iswalnum_l(static_cast<wint_t>(c), locale) != 0;
}

bool is_unicode_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  locale_t locale = unicode_ctype();
  if (locale == static_cast<locale_t>(0)) return false;
  return ::iswalpha_l(static_cast<wint_t>(c), locale) != 0;
}

bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The result is a view into the caller's storage and lives no longer than it.
std::u32string_view trim_unicode_whitespace(std::u32string_view text) {
  while (!text.empty() && is_unicode_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_unicode_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

std::string trim_unicode_whitespace(std::string_view text) {
  // Kept in a named variable because the trimmed view points into it.
  const std::u32string points = utf8_to_code_points(text);
  return code_points_to_utf8(trim_unicode_whitespace(std::u32string_view(points)));
}

std::string first_code_points(std::string_view text, std::size_t count) {
  const auto points = utf8_to_code_points(text);
  // Text that is short enough comes back byte for byte, invalid sequences included; only a cut
  // text is encoded anew, with U+FFFD in their place.
  if (points.size() <= count) return std::string(text);
  return code_points_to_utf8(std::u32string_view(points).substr(0, count));
}

std::string last_code_points(std::string_view text, std::size_t count) {
  const auto points = utf8_to_code_points(text);
  if (points.size() <= count) return std::string(text);
  // The size exceeds `count` here, so the subtraction cannot wrap: 5 points with a count of 2
  // start at index 3.
  return code_points_to_utf8(std::u32string_view(points).substr(points.size() - count));
}

}  // namespace quorvil::core
