// Transcript passages: a trimmed stretch of one transcript line, addressed by the line's id
// and a half-open range of UTF-16 code units of its full text (what the front end counts).
// Lines are cut into passages before a transcript is shown to a model, and a passage is
// named "<line id>#passage:<start>:<end>" unless it covers the whole line. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/transcript_line.h"
#include "summary/summary_citations.h"

namespace quorvil::summary {

inline constexpr std::string_view kPassageMarker = "#passage:";
inline constexpr std::uint64_t kMaxPassageCharacters = 320;
inline constexpr std::uint64_t kMinPassageCharacters = 32;

// UTF-16 code units counted from the UTF-8 byte classes, without decoding: 0x00-0x7F count 1,
// continuation bytes 0x80-0xBF count 0, lead bytes 0xC0-0xEF count 1, 0xF0-0xFF count 2. On
// broken UTF-8 this differs from core::utf16_length, which decodes.
std::uint64_t utf16_len(std::string_view text);

// The most characters one passage of the line may hold: 320, or for a line spoken over more
// than 30,000 time units about 30,000 units of speech, between 32 and 320 characters.
std::uint64_t passage_limit(const storage::TranscriptLine& line);

// The line's passages in text order, each trimmed of Unicode white space and never empty; a
// passage ends after the last sentence end of its window, else after its last white space,
// else hard at the limit. A blank line has none.
std::vector<CitationPassage> split_line_into_passages(const storage::TranscriptLine& line);

// The bare line id when the passage covers the whole text, else "<id>#passage:<start>:<end>".
std::string passage_id(const CitationPassage& passage, std::string_view line_text);

// The byte offset of the UTF-16 offset `units` (counted as utf16_len counts) when it falls at
// the start of a character or at the end of the text; none otherwise.
std::optional<std::size_t> utf16_offset_to_byte_offset(std::string_view text, std::uint64_t units);

// A "#passage:" id read against the first line with its line id: none when the form is wrong,
// the range does not fit the text, splits a surrogate pair or holds only white space. The quote
// is the text of the range as it is.
std::optional<CitationPassage> parse_passage_id(std::string_view id,
                                                const std::vector<storage::TranscriptLine>& lines);
// The same against one line, whose id the caller has matched with the id's line part.
std::optional<CitationPassage> parse_passage_id_in_line(std::string_view id, const storage::TranscriptLine& line);

}  // namespace quorvil::summary
