// The text forms of the stored transcript line (storage/transcript_record.h): pretty for the
// meeting's files, compact for events and replies, and the readers of a whole file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "storage/transcript_record.h"

namespace quorvil::storage {

core::Json audio_frame_range_to_json(const AudioFrameRange& range);
core::Result<AudioFrameRange> audio_frame_range_from_json(const core::Json& value);

// Absent optional fields are left out.
core::Json transcript_line_to_json(const TranscriptLine& line);
// Unknown keys are skipped; a missing id, timestamp or text fails.
core::Result<TranscriptLine> transcript_line_from_json(const core::Json& value);

// The compact form of a list (events and command results).
core::Result<std::string> serialize_transcript_line(const std::vector<TranscriptLine>& lines);
// The file form: two-space indentation, "[]" for no lines, no line break at the end.
core::Result<std::string> serialize_transcript_lines_pretty(const std::vector<TranscriptLine>& lines);
// The same of lines given one at a time, for lines not held as one list: `next` gives each in
// turn (valid until its next call), then null; `expected` is about how many it gives.
using NextLine = std::function<const TranscriptLine*()>;
core::Result<std::string> serialize_transcript_lines_pretty(std::size_t expected, const NextLine& next);
core::Json transcript_lines_to_json(const std::vector<TranscriptLine>& lines);

// A whole file: one JSON array of lines; any bad line (or a key given twice) fails the list.
// Read in one pass without a JSON tree where it can be (transcript_scanner.h).
core::Result<std::vector<TranscriptLine>> parse_transcript_lines(std::string_view text);
// The number of lines parse_transcript_lines(text) gives, 0 where it fails; `text` is valid
// UTF-8 (as read_utf8_file returns it). The one-pass count builds no records; only a text it
// leaves to the full parser is read through the JSON tree.
std::size_t count_valid_transcript_lines(std::string_view text);
// The same through the JSON tree: the answer the one-pass reader must give, and its fallback.
core::Result<std::vector<TranscriptLine>> parse_transcript_lines_via_json(std::string_view text);
core::Result<std::vector<TranscriptLine>> transcript_lines_from_json(const core::Json& value);

}  // namespace quorvil::storage
