// The transcript as the models read it: one line per spoken line, "[speaker] text".
#pragma once

#include <string>
#include <vector>

#include "storage/transcript_line.h"

namespace quorvil::recording {

// Lines whose text is blank are left out; the text is trimmed; a line without a speaker is
// its text alone. Lines are joined with line feeds.
std::string render_transcript_for_prompt(const std::vector<sessions::TranscriptLine>& lines);

}  // namespace quorvil::recording
