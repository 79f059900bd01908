/*
 * Narrows down, by white-space separated words, which lines are worth comparing with a text. This
 * rests on inner words: a word with white space on both sides in a text is also a whole word in
 * whatever contains that text, while a word at the edge may be part of a longer one there. Line
 * numbers are positions in the constructor's vector.
 */
#include "summary/line_word_index.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "summary/passage_text.h"

namespace quorvil::summary {
namespace {

constexpr std::size_t kIndexPrefixBytes = 4;

struct Word {
  std::string_view text;
  bool inside = false;  // white space before and after it within the text
};

std::vector<Word> words_of(std::string_view text) {
  std::vector<Word> words;
  std::size_t start = std::string_view::npos;
  // Runs one step past the last byte to close a word that ends the text. In `a bc d` only `bc` is
  // inside: `a` starts at 0 and `d` ends at the size.
  for (std::size_t i = 0; i <= text.size();) {
    TextChar c;
    const bool space = i == text.size() || is_space_character((c = char_at(text, i)).point);
    if (space && start != std::string_view::npos) {
      words.push_back(Word{text.substr(start, i - start), start > 0 && i < text.size()});
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += i == text.size() ? 1 : c.size;
  }
  return words;
}

// Needs at least four bytes in `text`. The key follows the machine's byte order, which suits a map
// held in memory only.
std::uint32_t index_prefix_key(std::string_view text) {
  std::uint32_t key = 0;
  std::memcpy(&key, text.data(), kIndexPrefixBytes);
  return key;
}

}  // namespace

LineWordIndex::LineWordIndex(const std::vector<std::string_view>& texts) : m_texts(texts) {
  // Each line's words with white space on both sides, each with the lines that hold it (the
  // map's lists stay where they are while it grows).
  using InsideWord = std::pair<std::string_view, const std::vector<std::uint32_t>*>;
  std::vector<std::vector<InsideWord>> inside(texts.size());
  for (std::uint32_t line = 0; line < texts.size(); ++line) {
    for (const auto& word : words_of(texts[line])) {
      auto& lines = m_lines_by_word[word.text];
      // Lines arrive in rising order, so a look at the last entry is enough to keep a line from
      // being listed twice.
      if (lines.empty() || lines.back() != line) lines.push_back(line);
      if (word.inside) inside[line].emplace_back(word.text, &lines);
    }
  }
  // A second pass, since the word counts are final only once all lines are in.
  for (std::uint32_t line = 0; line < texts.size(); ++line) {
    const InsideWord* rarest = nullptr;
    for (const auto& word : inside[line]) {
      if (!rarest || word.second->size() < rarest->second->size()) rarest = &word;
    }
    if (rarest) {
      m_lines_by_key[rarest->first].push_back(line);
    } else if (texts[line].size() >= kIndexPrefixBytes) {
      m_lines_by_prefix[index_prefix_key(texts[line])].push_back(line);
    } else if (!texts[line].empty()) {
      m_short_lines.push_back(line);
    }
  }
}

std::optional<std::span<const std::uint32_t>> LineWordIndex::lines_that_may_contain(std::string_view text) const {
  const std::vector<std::uint32_t>* fewest = nullptr;
  for (const auto& word : words_of(text)) {
    if (!word.inside) continue;
    const auto lines = m_lines_by_word.find(word.text);
    // An empty span says that no line can contain the text; nullopt below says that the words give
    // no clue.
    if (lines == m_lines_by_word.end()) return std::span<const std::uint32_t>{};
    if (!fewest || lines->second.size() < fewest->size()) fewest = &lines->second;
  }
  if (!fewest) return std::nullopt;
  return std::span<const std::uint32_t>(*fewest);
}

std::vector<std::uint32_t> LineWordIndex::lines_that_may_be_inside(std::string_view text) const {
  std::vector<std::uint32_t> out = m_short_lines;
  for (const auto& word : words_of(text)) {
    if (!word.inside) continue;
    if (const auto lines = m_lines_by_key.find(word.text); lines != m_lines_by_key.end()) {
      out.insert(out.end(), lines->second.begin(), lines->second.end());
    }
  }
  // A line without inner words may begin at any byte of the text, in the middle of a word too, so
  // each offset is looked up.
  for (std::size_t at = 0; at + kIndexPrefixBytes <= text.size(); ++at) {
    if (const auto lines = m_lines_by_prefix.find(index_prefix_key(text.substr(at))); lines != m_lines_by_prefix.end()) {
      out.insert(out.end(), lines->second.begin(), lines->second.end());
    }
  }
  return out;
}

}  // namespace quorvil::summary
