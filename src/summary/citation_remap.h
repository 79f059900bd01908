// Carrying citations over to a re-transcribed meeting: passages are found again by their
// exact text, plain line references go to the most similar new line by normalised text, then
// by time overlap. The matching is pure computation over the two line lists; only the final
// rewrite of the citations file touches the disk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "storage/batch_attempt.h"
#include "storage/speaker_names.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/line_word_index.h"
#include "summary/summary_citations.h"

namespace quorvil::summary {

// The new lines prepared once for many look-ups: their normalised texts (white space runs
// folded into one space, ASCII letters lower-cased) and indexes over them.
class TranscriptRemap {
 public:
  // Both lists must outlive the object.
  TranscriptRemap(const std::vector<storage::TranscriptLine>& old_lines,
                  const std::vector<storage::TranscriptLine>& new_lines);

  // The passage unchanged when its line kept its id and the text at its offsets; else its
  // quote's only exact occurrence in the new lines; none when the quote is blank, missing or
  // found twice.
  std::optional<CitationPassage> relocate_passage(const CitationPassage& passage) const;

  // The position of the new line that best matches the old line and the target text (text
  // score, then time overlap, then not yet taken; the later line on a tie); none when neither
  // text nor time matches anything.
  std::optional<std::size_t> best_matching_line(const storage::TranscriptLine* old_line, std::string_view target,
                                                const std::unordered_set<std::size_t>& taken) const;

  // Line ids and passage ids carried over, each once, in the order of first appearance.
  std::vector<std::string> remap_cited_ids(const std::vector<std::string>& references) const;

  // Items with passages keep the relocated ones; items with line ids and quotes only are
  // matched line by line, and dropped when nothing matches and no quote is left.
  std::vector<SummaryCitationItem> remap_items(const std::vector<SummaryCitationItem>& items) const;

  const storage::TranscriptLine* old_line(std::string_view id) const;

 private:
  struct Relocated {
    CitationPassage passage;
    std::size_t line = 0;
  };
  std::optional<Relocated> relocate(const CitationPassage& passage) const;
  void add_text_scores(std::string_view normalized, std::vector<std::uint64_t>& scores) const;

  const std::vector<storage::TranscriptLine>& m_old_lines;
  const std::vector<storage::TranscriptLine>& m_new_lines;
  std::unordered_map<std::string_view, std::size_t> m_old_by_id;
  std::unordered_map<std::string_view, std::size_t> m_new_by_id;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_new_spans;  // from, to
  std::vector<std::string> m_normalized;
  std::unordered_map<std::string_view, std::vector<std::size_t>> m_by_normalized;
  LineWordIndex m_normalized_words;
  LineWordIndex m_raw_words;
  // The texts joined for a plain search when a text has no word to look up: the normalised
  // ones with "\n" after each, the raw ones with a NUL after each.
  std::vector<std::size_t> m_normalized_starts;
  std::string m_normalized_joined;
  std::vector<std::size_t> m_raw_starts;
  std::string m_raw_joined;
};

// Text as the line matching compares it: Unicode white space runs folded into one space, no
// white space at the ends, ASCII letters lower-cased.
std::string normalize_line_text(std::string_view text);

std::vector<std::string> remap_cited_ids(const std::vector<std::string>& references,
                                         const std::vector<storage::TranscriptLine>& old_lines,
                                         const std::vector<storage::TranscriptLine>& new_lines);

enum class CitationRemapOutcome {
  AttemptSuperseded,  // the batch attempt is no longer the meeting's: nothing was touched
  NothingToRemap,     // no citations: nothing was written
  Rewritten,
};

// Runs while the caller holds speaker_storage_lock, with the names and new lines read under
// it. The errors are those of rewrite_summary_citations_file.
storage::StorageResult<CitationRemapOutcome> remap_summary_citations(
    const storage::StorageRoot& root, std::string_view session_id, const storage::BatchAttemptRef& attempt,
    const std::vector<SummaryCitationItem>& items, const std::vector<storage::TranscriptLine>& old_lines,
    const std::vector<storage::TranscriptLine>& new_lines, const storage::SpeakerNames& names);

}  // namespace quorvil::summary
