// The transcript as the models read it: one line per spoken line, "[speaker] text".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "storage/transcript_line.h"

namespace quorvil::summary {

// One line: its text trimmed; nothing when that is empty; the text alone without a speaker,
// else "[" + speaker (as stored) + "] " + text.
std::optional<std::string> render_transcript_line(const storage::TranscriptLine& line);

// The rendered lines joined with line feeds (blank lines left out).
std::string render_transcript_for_prompt(const std::vector<storage::TranscriptLine>& lines);

}  // namespace quorvil::summary
