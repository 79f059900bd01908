#include "summary/passage_text.h"

#include "core/code_points.h"

namespace quorvil::summary {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

TextChar char_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  const std::size_t wanted = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  std::size_t size = 1;
  while (size < wanted && at + size < text.size() && is_continuation(static_cast<unsigned char>(text[at + size]))) {
    ++size;
  }
  if (size != wanted || wanted == 1 || lead > 0xF4) return {kReplacementCharacter, size};
  char32_t point = lead & (0xFF >> (wanted + 1));
  for (std::size_t i = 1; i < size; ++i) point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kSmallest[wanted] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return {kReplacementCharacter, size};
  }
  return {point, size};
}

std::uint64_t count_characters(std::string_view text) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += char_at(text, i).size) ++count;
  return count;
}

std::pair<std::size_t, std::size_t> trimmed_range(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t first = end;
  std::size_t last = end;
  for (std::size_t i = begin; i < end;) {
    const TextChar c = char_at(text.substr(0, end), i);
    if (!core::is_unicode_whitespace(c.point)) {
      if (first == end) first = i;
      last = i + c.size;
    }
    i += c.size;
  }
  return {first, first == end ? end : last};
}

std::string_view trim_whitespace(std::string_view text) {
  const auto [first, last] = trimmed_range(text, 0, text.size());
  return text.substr(first, last - first);
}

bool is_blank(std::string_view text) { return trim_whitespace(text).empty(); }

}  // namespace quorvil::summary
