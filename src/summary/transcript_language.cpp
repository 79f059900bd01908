#include "summary/transcript_language.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/code_points.h"
#include "core/unicode_case.h"
#include "summary/transcript_prompt.h"

namespace quorvil::summary {
namespace {

constexpr std::array<std::string_view, 26> kStopWords = {
    "the", "a",    "and",  "is",  "to",   "of",   "in",   "that", "it",  "was", "for",  "this", "with",
    "you", "are",  "have", "be",  "not",  "but",  "what", "we",   "they", "been", "will", "has", "i"};

struct ScriptCounts {
  std::uint64_t latin = 0, kana = 0, han = 0, hangul = 0, cyrillic = 0, arabic = 0;
};

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

ScriptCounts count_scripts(const std::u32string& points) {
  ScriptCounts counts;
  for (char32_t c : points) {
    if (in(c, 'A', 'Z') || in(c, 'a', 'z') || in(c, 0xC0, 0x24F)) ++counts.latin;
    else if (in(c, 0x3040, 0x30FF)) ++counts.kana;
    else if (in(c, 0x4E00, 0x9FFF) || in(c, 0x3400, 0x4DBF) || in(c, 0xF900, 0xFAFF)) ++counts.han;
    else if (in(c, 0xAC00, 0xD7AF) || in(c, 0x1100, 0x11FF)) ++counts.hangul;
    else if (in(c, 0x400, 0x4FF)) ++counts.cyrillic;
    else if (in(c, 0x600, 0x6FF)) ++counts.arabic;
  }
  return counts;
}

bool is_word_character(char32_t c) {
  return in(c, 'A', 'Z') || in(c, 'a', 'z') || (c >= 0xAA && core::is_unicode_alphabetic(c));
}

constexpr std::size_t kLongestStopWord = 4;

bool is_stop_word(std::u32string_view word) {
  // No word longer than the longest stop word lowers to one (lowering never shortens a word),
  // and an ASCII word lowers letter by letter; only the rest goes through the Unicode case
  // mapping.
  if (word.size() > kLongestStopWord) return false;
  std::string lowered;
  if (std::all_of(word.begin(), word.end(), [](char32_t c) { return c < 0x80; })) {
    for (char32_t c : word) core::append_lower_case(lowered, c);
  } else {
    lowered = core::to_lower_unicode(core::code_points_to_utf8(word));
  }
  return std::find(kStopWords.begin(), kStopWords.end(), lowered) != kStopWords.end();
}

bool looks_english(const std::u32string& points) {
  std::uint64_t words = 0, hits = 0;
  std::size_t i = 0;
  while (i < points.size()) {
    if (!is_word_character(points[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < points.size() && is_word_character(points[end])) ++end;
    ++words;
    if (is_stop_word(std::u32string_view(points).substr(i, end - i))) ++hits;
    i = end;
  }
  return hits * 100 >= words * 15 && hits >= 3;
}

}  // namespace

std::optional<std::string> detect_transcript_language(std::string_view text) {
  const std::u32string points = core::utf8_to_code_points(text);
  const ScriptCounts counts = count_scripts(points);
  const std::uint64_t cjk = counts.kana + counts.han;
  const bool kana_heavy = counts.kana * 5 > cjk;
  const std::uint64_t japanese = kana_heavy ? cjk : 0;
  const std::uint64_t chinese = kana_heavy ? 0 : counts.han;
  const std::uint64_t korean = counts.hangul, russian = counts.cyrillic, arabic = counts.arabic;
  const std::uint64_t best = std::max({japanese, chinese, korean, russian, arabic});
  if (best > 0 && best >= counts.latin) {
    if (arabic >= japanese && arabic >= chinese && arabic >= korean && arabic >= russian) return "Arabic";
    if (russian >= korean && russian >= chinese && russian >= japanese) return "Russian";
    if (korean >= chinese && korean >= japanese) return "Korean";
    if (japanese > chinese) return "Japanese";
    return "Chinese";
  }
  if (counts.latin == 0) return std::nullopt;
  if (looks_english(points)) return "English";
  return std::nullopt;
}

const summary::Language& transcript_summary_language(const std::vector<storage::TranscriptLine>& lines) {
  const auto name = detect_transcript_language(summary::render_transcript_for_prompt(lines));
  const summary::Language* language = name ? summary::normalize_language_code(*name) : nullptr;
  return language ? *language : summary::built_in_languages().front();
}

const summary::SummaryHeadings& summary_language_for_transcript(const std::vector<storage::TranscriptLine>& lines) {
  return transcript_summary_language(lines).headings;
}

}  // namespace quorvil::summary
