// Summary Markdown into summary pieces: speaker tags become speaker pieces, the participants
// tag under the participants heading a participants piece, everything else literal text. A
// text with anything that looks like a reference but is not a well-formed tag of a known
// speaker in plain prose is refused as a whole, with one fixed message.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/transcript_line.h"
#include "summary/summary_document.h"

namespace quorvil::summary {

inline constexpr std::size_t kMaxSummaryBytes = 2000000;
inline constexpr std::size_t kMaxSummaryPieces = 20000;

// The pieces concatenate back to the text, tags written as their writers write them. Only
// the speaker identities of `lines` are read.
core::Result<std::vector<Piece>> parse_summary_markdown_pieces(std::string_view text,
                                                               const std::vector<sessions::TranscriptLine>& lines);

}  // namespace quorvil::summary
