// Line handling shared by the summary edits of this folder: lines as a summary holds them (a
// "\r" before the line break dropped, no empty line after a final line break) and the end of a
// text without its white space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvil::workstream {

std::vector<std::string_view> markdown_lines(std::string_view text);

// The text without Unicode white space at its end.
std::string_view trim_end(std::string_view text);

// Whether the line, after its leading white space, starts with "# " or "## ".
bool is_top_heading_line(std::string_view line);

// Whether the trimmed line is exactly `placeholder`.
bool is_placeholder_line(std::string_view line, std::string_view placeholder);

}  // namespace quorvil::workstream
