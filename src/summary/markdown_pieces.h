// Summary Markdown into summary pieces: speaker tags become speaker pieces, the participants
// tag under the participants heading a participants piece, everything else literal text. A
// text with anything that looks like a reference but is not a well-formed tag of a known
// speaker in plain prose is refused as a whole, with one fixed message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/transcript_line.h"
#include "summary/summary_document.h"

namespace quorvil::summary {

inline constexpr std::size_t kMaxSummaryBytes = 2000000;
inline constexpr std::size_t kMaxSummaryPieces = 20000;

// The speakers of a transcript as the tags name them: read once for the many texts of one
// transcript.
struct TranscriptSpeakers {
  std::map<std::string, SpeakerIdentity, std::less<>> by_tag;
  std::set<SpeakerIdentity, IdentityOrder> identities;
  std::vector<SpeakerIdentity> in_order;  // distinct, by first appearance

  explicit TranscriptSpeakers(const std::vector<storage::TranscriptLine>& lines);
  // A speaker after those already known; none twice.
  void add(const SpeakerIdentity& identity);

  // N + 1 for "speaker_N", else the 1-based place of first appearance (1 when absent).
  std::uint64_t number(const SpeakerIdentity& identity) const;
};

// The pieces concatenate back to the text, tags written as their writers write them. Only
// the speaker identities of `lines` are read.
core::Result<std::vector<Piece>> parse_summary_markdown_pieces(std::string_view text,
                                                               const std::vector<storage::TranscriptLine>& lines);
core::Result<std::vector<Piece>> parse_summary_markdown_pieces(std::string_view text,
                                                               const TranscriptSpeakers& speakers);

}  // namespace quorvil::summary
