#include "summary/transcript_language.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/code_point_visit.h"
#include "core/code_points.h"
#include "core/unicode_case.h"

namespace quorvil::summary {
namespace {

constexpr std::array<std::string_view, 26> kStopWords = {
    "the", "a",    "and",  "is",  "to",   "of",   "in",   "that", "it",  "was", "for",  "this", "with",
    "you", "are",  "have", "be",  "not",  "but",  "what", "we",   "they", "been", "will", "has", "i"};

constexpr bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

struct ScriptCounts {
  std::uint64_t latin = 0, kana = 0, han = 0, hangul = 0, cyrillic = 0, arabic = 0;

  void add(char32_t c) {
    if (in(c, 'A', 'Z') || in(c, 'a', 'z') || in(c, 0xC0, 0x24F)) ++latin;
    else if (in(c, 0x3040, 0x30FF)) ++kana;
    else if (in(c, 0x4E00, 0x9FFF) || in(c, 0x3400, 0x4DBF) || in(c, 0xF900, 0xFAFF)) ++han;
    else if (in(c, 0xAC00, 0xD7AF) || in(c, 0x1100, 0x11FF)) ++hangul;
    else if (in(c, 0x400, 0x4FF)) ++cyrillic;
    else if (in(c, 0x600, 0x6FF)) ++arabic;
  }
};

bool is_word_character(char32_t c) {
  return in(c, 'A', 'Z') || in(c, 'a', 'z') || (c >= 0xAA && core::is_unicode_alphabetic(c));
}

constexpr std::size_t kLongestStopWord = 4;

// A word of at most four ASCII letters as one number, its letters lowered, one byte each.
constexpr std::uint32_t packed_ascii_word(std::u32string_view word) {
  std::uint32_t packed = 0;
  for (const char32_t c : word) packed = (packed << 8) | (in(c, 'A', 'Z') ? c + ('a' - 'A') : c);
  return packed;
}

constexpr std::array<std::uint32_t, kStopWords.size()> kPackedStopWords = [] {
  std::array<std::uint32_t, kStopWords.size()> packed{};
  for (std::size_t i = 0; i < kStopWords.size(); ++i) {
    std::array<char32_t, kLongestStopWord> letters{};
    std::copy(kStopWords[i].begin(), kStopWords[i].end(), letters.begin());
    packed[i] = packed_ascii_word(std::u32string_view(letters.data(), kStopWords[i].size()));
  }
  return packed;
}();

bool is_stop_word(std::u32string_view word) {
  // No word longer than the longest stop word lowers to one (lowering never shortens a word),
  // and an ASCII word lowers letter by letter, so it is compared as one number; only the rest
  // goes through the Unicode case mapping.
  if (word.size() > kLongestStopWord) return false;
  if (std::all_of(word.begin(), word.end(), [](char32_t c) { return c < 0x80; })) {
    return std::find(kPackedStopWords.begin(), kPackedStopWords.end(), packed_ascii_word(word)) !=
           kPackedStopWords.end();
  }
  const std::string lowered = core::to_lower_unicode(core::code_points_to_utf8(word));
  return std::find(kStopWords.begin(), kStopWords.end(), lowered) != kStopWords.end();
}

// The words of the English test, read one code point at a time: only their number and how
// many are stop words are kept, and of the current word no more than a stop word can hold.
class WordCounts {
 public:
  void add(char32_t c) {
    if (!is_word_character(c)) {
      end_word();
      return;
    }
    if (m_length < m_start.size()) m_start[m_length] = c;
    ++m_length;
  }

  void end_word() {
    if (m_length == 0) return;
    ++m_words;
    if (m_length <= kLongestStopWord && is_stop_word(std::u32string_view(m_start.data(), m_length))) ++m_hits;
    m_length = 0;
  }

  bool looks_english() const { return m_hits * 100 >= m_words * 15 && m_hits >= 3; }

 private:
  std::array<char32_t, kLongestStopWord> m_start{};
  std::size_t m_length = 0;
  std::uint64_t m_words = 0, m_hits = 0;
};

// The detector over text that `for_each_code_point(visit)` hands out, once for the script
// counts and, only when they leave Latin the answer, once more for the English test.
template <typename ForEachCodePoint>
std::optional<std::string> detect_language(const ForEachCodePoint& for_each_code_point) {
  ScriptCounts counts;
  for_each_code_point([&counts](char32_t c) { counts.add(c); });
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
  WordCounts words;
  for_each_code_point([&words](char32_t c) { words.add(c); });
  words.end_word();
  if (words.looks_english()) return "English";
  return std::nullopt;
}

// The code points of the transcript as `render_transcript_for_prompt` renders it, read where
// they lie instead of from the rendered text: per line whose text is not blank its text and
// its speaker, each followed by a line feed. The rendering's other characters, "[", "] " and
// line feeds, count nowhere and only end words, as the line feed here does; the white space
// its trimming drops counts nowhere and ends words too; and the order of the pieces changes
// no count.
template <typename Visit>
void for_each_rendered_code_point(const std::vector<storage::TranscriptLine>& lines, const Visit& visit) {
  for (const auto& line : lines) {
    bool blank = true;
    core::for_each_code_point(line.text, [&](char32_t c) {
      blank = blank && core::is_unicode_whitespace(c);
      visit(c);
    });
    visit(U'\n');
    if (blank || !line.speaker) continue;
    core::for_each_code_point(*line.speaker, visit);
    visit(U'\n');
  }
}

}  // namespace

std::optional<std::string> detect_transcript_language(std::string_view text) {
  return detect_language([text](const auto& visit) { core::for_each_code_point(text, visit); });
}

std::optional<std::string> detect_transcript_lines_language(const std::vector<storage::TranscriptLine>& lines) {
  return detect_language([&lines](const auto& visit) { for_each_rendered_code_point(lines, visit); });
}

const summary::Language& transcript_summary_language(const std::vector<storage::TranscriptLine>& lines) {
  const auto name = detect_transcript_lines_language(lines);
  const summary::Language* language = name ? summary::normalize_language_code(*name) : nullptr;
  return language ? *language : summary::built_in_languages().front();
}

const summary::SummaryHeadings& summary_language_for_transcript(const std::vector<storage::TranscriptLine>& lines) {
  return transcript_summary_language(lines).headings;
}

}  // namespace quorvil::summary
