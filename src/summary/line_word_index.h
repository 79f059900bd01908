// Lines of a transcript by the words they hold (white space separated), so that the lines
// containing a text, or contained in one, are found without scanning every line. Candidates
// only: the caller checks each one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvil::summary {

class LineWordIndex {
 public:
  // The texts must outlive the index.
  explicit LineWordIndex(const std::vector<std::string_view>& texts);

  // Every line that contains `text` is among the answer; none when the text has no word with
  // white space on both sides, so that any line might.
  std::optional<std::span<const std::uint32_t>> lines_that_may_contain(std::string_view text) const;

  // Every non-empty line shorter than `text` that `text` contains is among the answer (some
  // may appear twice).
  std::vector<std::uint32_t> lines_that_may_be_inside(std::string_view text) const;

 private:
  std::vector<std::string_view> m_texts;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> m_lines_by_word;
  // A line with a word inside it (white space on both sides) under its rarest such word;
  // the others by their first four bytes, or in a list when shorter.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> m_lines_by_key;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> m_lines_by_prefix;
  std::vector<std::uint32_t> m_short_lines;
};

}  // namespace quorvil::summary
