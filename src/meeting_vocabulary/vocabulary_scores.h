// Reading the `<vocabulary_scores>` block of a meeting's final answer and judging each scored
// term against the meeting's transcript, correction notes and the account's memory. The model
// text is untrusted: the block is read by the strict JSON reader and every answer is checked
// before it is judged. Nothing here reads or writes files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "meeting_vocabulary/scoring_context.h"
#include "memory/memory_entry.h"
#include "memory/vocabulary_selection.h"

namespace quorvil::meeting_vocabulary {

inline constexpr std::string_view kScoresOmitted = "Final response omitted vocabulary scores";
inline constexpr std::string_view kScoresInvalid = "Invalid vocabulary scores";
inline constexpr std::string_view kUnsupportedScore = "Unsupported vocabulary score";
inline constexpr std::string_view kTooManyCandidates = "Too many vocabulary candidates";
inline constexpr std::string_view kInvalidSpelling = "Invalid vocabulary spelling or source quote";
inline constexpr std::string_view kInvalidAlias = "Invalid vocabulary alias or source quote";
inline constexpr std::size_t kScoreAnswerLimit = 64;
inline constexpr std::size_t kScoreAliasLimit = 4;
inline constexpr std::size_t kScoreQuoteLimit = 240;      // characters
inline constexpr std::size_t kExampleContextLimit = 360;  // characters

// One scored candidate as the model writes it: an object, or an array of the values in this
// order (the aliases may be left out).
struct ScoreAnswer {
  std::string term;
  memory::MemoryEntryKind kind = memory::MemoryEntryKind::Term;
  std::string role;  // specific_entity, person, generic_concept, contextual_value, uncertain
  int score = 0;     // 0, 20, 50, 80 or 95
  std::string quote;
  std::vector<memory::MemoryAlias> aliases;
};

// The answers of the answer's one block: kScoresOmitted unless the opening tag stands exactly
// once and the closing tag at most once (an unclosed block runs to the end); kScoresInvalid
// for anything but one JSON array of answers; kTooManyCandidates above 64.
core::Result<std::vector<ScoreAnswer>> read_vocabulary_scores_block(std::string_view answer);

// Whether `spelling` stands in `text` as a whole word (ASCII letters compared without case),
// as the correction notes match.
bool quote_mentions_spelling(std::string_view text, std::string_view spelling);

// The upper-case letters of each word (a run of letters and digits), or the upper case of its
// first character when it has none: "Quarterly Business Review" and "QBR" both give "QBR".
std::string initials_of(std::string_view text);

// The block read and every answer checked (kInvalidSpelling, kInvalidAlias), then judged; the
// terms keep the answer order, rejected ones with their reason. `now_ms` dates the
// provenance of supported terms.
core::Result<memory::Selection> evaluate_vocabulary_scores(const VocabularyScoringContext& context,
                                                           std::string_view answer, std::int64_t now_ms);

}  // namespace quorvil::meeting_vocabulary
