/*
 * Turns transcript lines into prompt text, rendering each line by itself and joining those that
 * are not blank.
 */
#include "summary/transcript_prompt.h"

#include "core/code_points.h"

namespace quorvil::summary {

std::optional<std::string> render_transcript_line(const storage::TranscriptLine& line) {
  const std::u32string points = core::utf8_to_code_points(line.text);
  const std::u32string_view trimmed = core::trim_unicode_whitespace(points);
  if (trimmed.empty()) return std::nullopt;
  std::string out;
  if (line.speaker) out = "[" + *line.speaker + "] ";
  out += core::code_points_to_utf8(trimmed);
  return out;
}

std::string render_transcript_for_prompt(const std::vector<storage::TranscriptLine>& lines) {
  std::string out;
  for (const auto& line : lines) {
    const std::optional<std::string> rendered = render_transcript_line(line);
    if (!rendered) continue;
    // Tests the output rather than the line's position, so blank lines at the start leave no
    // leading line feed.
    if (!out.empty()) out.push_back('\n');
    out += *rendered;
  }
  return out;
}

}  // namespace quorvil::summary
