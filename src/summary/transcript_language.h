// Which language a transcript is written in, for meetings whose summary locale is unknown:
// a count of scripts, then a stop-word test for English.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/transcript_line.h"
#include "summary/languages.h"

namespace quorvil::summary {

// "Arabic", "Russian", "Korean", "Japanese", "Chinese", "English", or none.
std::optional<std::string> detect_transcript_language(std::string_view text);
// The same for the text `render_transcript_for_prompt` makes of the lines, without making it.
std::optional<std::string> detect_transcript_lines_language(const std::vector<storage::TranscriptLine>& lines);

// The detected language; the first built-in one (English) when nothing (or Arabic) is detected.
const summary::Language& transcript_summary_language(const std::vector<storage::TranscriptLine>& lines);
// Its headings.
const summary::SummaryHeadings& summary_language_for_transcript(const std::vector<storage::TranscriptLine>& lines);

}  // namespace quorvil::summary
