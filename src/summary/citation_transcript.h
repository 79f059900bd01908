// The transcript as a model is shown it when it is asked for a summary with citations: every
// line cut into passages, each passage rendered on a line of its own under an utterance token
// ("[U001] [Alice] text"), within a byte budget that drops the earliest passages first; and
// the tables that lead from what the model answers (a token, a line id, a passage id) back to
// a passage or line. Built once per request, read-only afterwards.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "storage/transcript_line.h"
#include "summary/summary_citations.h"

namespace quorvil::summary {

inline constexpr std::size_t kCitationTranscriptBudget = 100000;
inline constexpr std::string_view kTranscriptTruncatedMarker = "[...transcript truncated...]\n";

struct CitationTranscript {
  std::string text;
  std::unordered_map<std::string, std::string> id_by_token;    // token -> passage id shown under it
  std::unordered_map<std::string, std::string> text_by_token;  // token -> the text shown under it
  std::unordered_map<std::string, std::string> text_by_id;     // passage id or line id -> trimmed text
  std::unordered_map<std::string, CitationPassage> passage_by_id;
  std::unordered_map<std::string, std::string> line_text_by_id;  // line id -> full text
};

// "U" and the number with at least three digits: U001, U999, U1000.
std::string utterance_token(std::size_t number);

CitationTranscript build_citation_transcript(const std::vector<storage::TranscriptLine>& lines);

// A token (in any form normalize_utterance_token reads) gives the passage id shown under it;
// any other reference, trimmed, gives itself when it names a known line or passage.
std::optional<std::string> resolve_citation_reference(const CitationTranscript& transcript,
                                                      std::string_view reference);

// A known passage id, or a "#passage:" id that fits the text of a known line; never a bare
// line id.
std::optional<CitationPassage> resolve_citation_passage(const CitationTranscript& transcript, std::string_view id);

// No for a "none" bullet and for a bullet that an existing item already has, compared
// without Markdown emphasis and letter case.
bool is_new_citation_bullet(const std::vector<SummaryCitationItem>& items, std::string_view bullet);
// The same against the keys (`citation_bullet_key`) of the existing items' bullets, for callers
// that test many bullets against one list.
bool is_new_citation_bullet_among(const std::unordered_set<std::string>& bullet_keys, std::string_view bullet);
// A bullet without inline Markdown, lower-cased: bullets with equal keys are the same bullet.
std::string citation_bullet_key(std::string_view bullet);

}  // namespace quorvil::summary
