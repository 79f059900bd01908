/*
 * Renders a plan's action items as a Markdown section and places that section in a summary. Up to
 * six items become one numbered list under group headings; more are grouped by assignee and, for
 * an assignee with many, by topic. The text functions work line by line: they swap the section in
 * for a placeholder line, replace an existing section, or append it at the end. Trailing white
 * space is trimmed before joining so that sections stay one blank line apart.
 */
#include "workstream/action_items_section.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/code_points.h"
#include "summary/passage_text.h"
#include "summary/summary_corrections.h"
#include "workstream/group_index.h"
#include "workstream/markdown_lines.h"
#include "workstream/plan_order.h"
#include "workstream/todo_entries.h"

namespace quorvil::workstream {
namespace {

// Used twice: for the whole section, and again for each assignee's items. Six items stay in one
// list and the seventh starts the grouping.
constexpr std::size_t kFlatListLimit = 6;
constexpr std::size_t kTopicLabelLimit = 80;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Gives the trimmed topic if it can serve as a one-line label. Blank topics, those with control
// characters such as a line break, and those over the limit give nothing. Length is counted in
// code points, so 80 accented letters fit although they take more bytes.
std::optional<std::string> usable_topic(const LlmTodoEntry& entry) {
  if (!entry.topic) return std::nullopt;
  const std::string_view topic = summary::trim_whitespace(*entry.topic);
  if (topic.empty()) return std::nullopt;
  const std::u32string points = core::utf8_to_code_points(topic);
  if (points.size() > kTopicLabelLimit || std::any_of(points.begin(), points.end(), is_control)) return std::nullopt;
  return std::string(topic);
}

void render_flat_list(std::string& out, const std::vector<KeyedEntry>& items) {
  std::optional<std::string> previous_key;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const KeyedEntry& item = items[i];
    // A heading is written when the key differs from the item before. Keys A, A, none, A give
    // headings above items 1 and 4: the item without a key gets no heading and also resets the
    // comparison. Numbers run on across headings.
    if (item.group_key && item.group_key != previous_key) {
      if (i > 0) out += "\n";
      out += "### ";
      out += summary::escape_markdown_text(*item.group_key);
      out += "\n\n";
    }
    previous_key = item.group_key;
    fmt::format_to(std::back_inserter(out), "{}. {}\n", i + 1,
                   todo_bullet_text(item.entry, assignee_display_name(item.entry)));
  }
}

// Items in groups of equal keys, the groups in order of their first item.
template <class Key>
std::vector<std::pair<Key, std::vector<const KeyedEntry*>>> group_in_order(const std::vector<const KeyedEntry*>& items,
                                                                           Key (*key_of)(const KeyedEntry&)) {
  std::vector<std::pair<Key, std::vector<const KeyedEntry*>>> groups;
  GroupIndex<Key> index;
  for (const KeyedEntry* item : items) {
    Key key = key_of(*item);
    // Gives the key's existing group, or the next free slot, groups.size(), for a new key. The
    // group must be appended right away so that slot and position stay equal.
    const auto [at, is_new] = index.position(key, groups.size());
    if (is_new) groups.emplace_back(std::move(key), std::vector<const KeyedEntry*>{});
    groups[at].second.push_back(item);
  }
  return groups;
}

std::optional<std::string> assignee_key(const KeyedEntry& item) { return assignee_display_name(item.entry); }

// The item's own topic goes before its group key; with neither, the item joins the group without a
// label.
std::optional<std::string> label_key(const KeyedEntry& item) {
  if (auto topic = usable_topic(item.entry)) return topic;
  return item.group_key;
}

void render_sub_list(std::string& out, const std::optional<std::string>& label,
                     const std::vector<const KeyedEntry*>& items) {
  if (label) {
    out += "*";
    out += summary::escape_markdown_text(*label);
    out += "*\n\n";
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The assignee is left out of the bullet because the heading above the group already gives it.
    // Numbers start at 1 again in each sub-list.
    fmt::format_to(std::back_inserter(out), "{}. {}", i + 1, todo_bullet_text(items[i]->entry, std::nullopt));
    if (items[i]->group_key) {
      out += " (";
      out += summary::escape_markdown_text(*items[i]->group_key);
      out += ")";
    }
    out += "\n";
  }
  out += "\n";
}

// The limit applies to one assignee here, so in a long section someone with two items still gets a
// plain list without topic labels.
void render_assignee_group(std::string& out, const std::vector<const KeyedEntry*>& items) {
  if (items.size() <= kFlatListLimit) {
    render_sub_list(out, std::nullopt, items);
    return;
  }
  for (const auto& [label, labelled] : group_in_order<std::optional<std::string>>(items, &label_key)) {
    render_sub_list(out, label, labelled);
  }
}

void render_grouped_list(std::string& out, const std::vector<KeyedEntry>& items, const summary::SummaryHeadings& headings) {
  // Pointers into items, so the vector must not change while the groups are in use.
  std::vector<const KeyedEntry*> pointers;
  for (const auto& item : items) pointers.push_back(&item);
  auto groups = group_in_order<std::optional<std::string>>(pointers, &assignee_key);
  // The unassigned group comes last.
  std::stable_partition(groups.begin(), groups.end(), [](const auto& group) { return group.first.has_value(); });
  // After the partition the first group is named if any is. When nobody is named, the unassigned
  // heading is left out, as it would head the only group.
  const bool any_named = !groups.empty() && groups.front().first.has_value();
  for (const auto& [name, members] : groups) {
    if (name) {
      out += "**@";
      out += summary::escape_markdown_text(*name);
      out += "**\n\n";
    } else if (any_named) {
      out += "**";
      out += headings.unassigned;
      out += "**\n\n";
    }
    render_assignee_group(out, members);
  }
}

}  // namespace

bool is_action_items_heading(std::string_view line) {
  return summary::is_section_heading(line, summary::SectionHeading::ActionItems);
}

std::string render_action_items_section(const LlmTodoPlan& plan, const summary::SummaryHeadings& headings) {
  std::string out = headings.action_items + "\n\n";
  const std::vector<KeyedEntry> items = entries_in_section_order(plan);
  if (items.empty()) {
    // An empty plan still gets the heading, followed by the bullet that says there is nothing.
    out += headings.none_bullet;
    out += "\n";
  } else if (items.size() <= kFlatListLimit) {
    render_flat_list(out, items);
  } else {
    render_grouped_list(out, items, headings);
  }
  return out;
}

// Drops each action items section from its heading up to the next top heading, and ends the rest
// with exactly one newline. Text that is nothing but such a section comes back as a single
// newline.
std::string remove_action_items_sections(std::string_view text) {
  std::vector<std::string_view> kept;
  bool skipping = false;
  for (const std::string_view line : markdown_lines(text)) {
    // The end test runs before the start test, so a top heading that closes one section can open
    // another action items section on the same line.
    if (skipping && is_top_heading_line(line)) skipping = false;
    if (!skipping && is_action_items_heading(line)) skipping = true;
    if (!skipping) kept.push_back(line);
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += "\n";
    joined += kept[i];
  }
  std::string out(trim_end(joined));
  out += "\n";
  return out;
}

// Puts the section at the first placeholder line and drops further ones. An empty section just
// removes the placeholders.
std::string replace_action_items_placeholder(std::string_view text, std::string_view section) {
  const std::string_view body = trim_end(section);
  std::string out;
  bool replaced = false;
  bool after_section = false;
  for (const std::string_view line : markdown_lines(text)) {
    if (is_placeholder_line(line, kActionItemsPlaceholder)) {
      if (!replaced && !body.empty()) {
        out += body;
        out += "\n";
        after_section = true;
      }
      replaced = true;
      continue;
    }
    // Adds the blank line after the section only when the next line is not blank already, so no
    // double gap appears.
    if (after_section && !summary::is_blank(line)) out += "\n";
    after_section = false;
    out += line;
    out += "\n";
  }
  return out;
}

// Tries three places in turn: the placeholder, an existing action items section, and the end of
// the summary. With a placeholder, old sections are removed first so that the new one does not
// appear beside them.
std::string insert_action_items_section(std::string_view summary, std::string_view section) {
  const std::vector<std::string_view> lines = markdown_lines(summary);
  const auto has_placeholder = [](const std::vector<std::string_view>& candidates) {
    return std::any_of(candidates.begin(), candidates.end(),
                       [](std::string_view line) { return is_placeholder_line(line, kActionItemsPlaceholder); });
  };
  if (has_placeholder(lines)) {
    const std::string cleaned = remove_action_items_sections(summary);
    // The placeholder may have stood inside an old section and gone with it. Then the untouched
    // summary is used below, and the old section is replaced where it stands.
    if (has_placeholder(markdown_lines(cleaned))) return replace_action_items_placeholder(cleaned, section);
  }
  const auto heading = std::find_if(lines.begin(), lines.end(), is_action_items_heading);
  std::string out;
  if (heading == lines.end()) {
    out = trim_end(summary);
    out += "\n\n";
    out += trim_end(section);
    out += "\n";
    return out;
  }
  // The search starts after the heading itself, which could otherwise be taken for the end of its
  // own section.
  const auto following = std::find_if(std::next(heading), lines.end(), is_top_heading_line);
  for (auto line = lines.begin(); line != heading; ++line) {
    out += *line;
    out += "\n";
  }
  out += trim_end(section);
  out += "\n";
  // Trimming the section removed its trailing blank line, so one is put back when another heading
  // follows.
  if (following != lines.end()) out += "\n";
  for (auto line = following; line != lines.end(); ++line) {
    out += *line;
    out += "\n";
  }
  return out;
}

// For a summary that gets no section: drops the placeholder lines and ends the text with one
// newline.
std::string drop_action_items_placeholder_lines(std::string_view text) {
  std::string joined;
  bool first = true;
  for (const std::string_view line : markdown_lines(text)) {
    if (is_placeholder_line(line, kActionItemsPlaceholder)) continue;
    if (!first) joined += "\n";
    joined += line;
    // Set only for kept lines, so a placeholder at the very start leaves no empty line behind.
    first = false;
  }
  std::string out(trim_end(joined));
  out += "\n";
  return out;
}

}  // namespace quorvil::workstream
