// The action items section of a visual report: the meeting's action plan grouped by assignee,
// and a long group split by topic or file.
#pragma once

#include <string>
#include <string_view>

#include "summary/languages.h"
#include "workstream/todo_plan.h"

namespace quorvil::template_commands {

// A summary heading as a report writes it: its leading "#" markers removed, trimmed, escaped.
std::string report_heading_text(std::string_view heading);

// The `section`, or nothing when the plan holds no entry.
std::string render_action_section(const workstream::LlmTodoPlan& plan, const summary::SummaryHeadings& headings);

}  // namespace quorvil::template_commands
