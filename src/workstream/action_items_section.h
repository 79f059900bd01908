// The summary's action-items section written from the meeting's to-do plan, and its place in
// the summary: where the "{{action_items}}" line stands, else instead of an existing section,
// else at the end.
#pragma once

#include <string>
#include <string_view>

#include "summary/languages.h"
#include "workstream/todo_plan.h"

namespace quorvil::workstream {

inline constexpr std::string_view kActionItemsPlaceholder = "{{action_items}}";

// Whether the trimmed line is, byte for byte, the action-items heading of a built-in language.
bool is_action_items_heading(std::string_view line);

// Six to-dos or fewer: one numbered list, file to-dos under a "### " heading of their file.
// Seven or more: groups by assignee, a group of seven or more cut into sub-lists by topic or
// file. An empty plan gives the heading and the "none" bullet.
std::string render_action_items_section(const LlmTodoPlan& plan, const summary::SummaryHeadings& headings);

std::string insert_action_items_section(std::string_view summary, std::string_view section);

// Every action-items section cut out, up to the next "# " or "## " heading line.
std::string remove_action_items_sections(std::string_view text);

// The first "{{action_items}}" line becomes the section, later ones are dropped.
std::string replace_action_items_placeholder(std::string_view text, std::string_view section);

// Every line that is "{{action_items}}" after trimming dropped, the end trimmed, one line
// break added.
std::string drop_action_items_placeholder_lines(std::string_view text);

}  // namespace quorvil::workstream
