// The parts of the word-to-source attribution that look at one word: the shared work budget,
// the overlap of words of other speakers, the audio windows under the word with their clocks,
// and the observation gaps.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "attribution/source_report.h"

namespace quorvil::attribution {

class Budget {
 public:
  explicit Budget(std::uint64_t steps) : m_steps(steps) {}
  // One step of work; false (and from then on always) once the budget is spent.
  bool take() {
    if (m_steps == 0) return false;
    --m_steps;
    return true;
  }

 private:
  std::uint64_t m_steps;
};

// The words by start time, to find those of other speakers that overlap a word.
class WordIndex {
 public:
  explicit WordIndex(const std::vector<WordRecord>& words);
  // "overlapping_words", "diagnostic_resource_limit" or none.
  std::optional<std::string_view> overlap(const WordRecord& word, Budget& budget) const;

 private:
  std::vector<const WordRecord*> m_by_start;
  std::uint64_t m_longest = 0;
};

class GapIndex {
 public:
  explicit GapIndex(const std::vector<ObservationGap>& gaps);
  // "observation_gap" when a gap touches [start, end] (inclusive), "diagnostic_resource_limit".
  std::optional<std::string_view> overlapping(std::uint64_t start, std::uint64_t end, Budget& budget) const;

 private:
  std::vector<std::uint64_t> m_starts;
  std::vector<std::uint64_t> m_max_end;  // the latest end among the gaps up to each
};

// Steps 4 to 6 over the spans under the word's frames: its input, clock ticks and windows, or
// the reason the word stopped. `epoch` is the word's capture epoch.
std::optional<std::string_view> walk_windows(WordSupport& support, const JournalEvidence& journal, Budget& budget,
                                             std::uint64_t& epoch);

WordSupport attribute_word(std::uint32_t rate, const WordRecord& word, const WordIndex& words,
                           const JournalEvidence& journal, const GapIndex& gaps, Budget& budget);

}  // namespace quorvil::attribution
