// Removing whole sections of a Markdown summary by their heading line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvil::workstream {

// Every section whose heading line satisfies `is_removed` is dropped up to the next line that
// starts with "# " or "## "; the rest joined with "\n", trimmed at the end, with one "\n" after.
std::string strip_heading_sections(std::string_view markdown, const std::function<bool(std::string_view)>& is_removed);

}  // namespace quorvil::workstream
