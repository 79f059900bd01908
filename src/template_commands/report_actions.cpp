/*
 * Renders an action plan as an HTML section. render_action_section flattens the plan with gather,
 * groups the entries by assignee, moves the named groups to the front and lets render_group write
 * each one. The stages pass pointers, not copies: Gathered points into the plan and the groups
 * point into the gathered vector, so neither may change until the HTML is finished. Plan text is
 * escaped where it is written out.
 */
#include "template_commands/report_actions.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "core/code_points.h"
#include "core/html_escape.h"
#include "summary/speaker_labels.h"

namespace quorvil::template_commands {
namespace {

using workstream::LlmTodoEntry;

// A group of 7 entries or more is split into sub-lists.
constexpr std::size_t kSplitGroupSize = 7;
// Counted in code points, not bytes.
constexpr std::size_t kMaxTopicCharacters = 80;

// `file` is set only for entries from a file group with a label. It is printed beside the entry
// and serves as the sub-list title when there is no usable topic.
struct Gathered {
  const LlmTodoEntry* entry;
  std::optional<std::string> file;
};

// Groups without a file label, the two plain lists, then the file groups: blank labels in
// place, the others merged by label after all of them.
std::vector<Gathered> gather(const workstream::LlmTodoPlan& plan) {
  std::vector<Gathered> gathered;
  for (const auto& group : plan.unattached_files) {
    for (const auto& entry : group.tasks) gathered.push_back({&entry, std::nullopt});
  }
  for (const auto* list : {&plan.new_files, &plan.general}) {
    for (const auto& entry : *list) gathered.push_back({&entry, std::nullopt});
  }
  // A vector of pairs keeps the labels in the order they first occur. Groups labelled "a.md" and "
  // a.md " become one, at the place of the first.
  std::vector<std::pair<std::string, std::vector<const LlmTodoEntry*>>> labelled;
  for (const auto& group : plan.file_groups) {
    const std::string label = core::trim_unicode_whitespace(group.file);
    if (label.empty()) {
      for (const auto& entry : group.tasks) gathered.push_back({&entry, std::nullopt});
      continue;
    }
    auto found = std::find_if(labelled.begin(), labelled.end(), [&](const auto& item) { return item.first == label; });
    if (found == labelled.end()) found = labelled.insert(labelled.end(), {label, {}});
    for (const auto& entry : group.tasks) found->second.push_back(&entry);
  }
  for (const auto& [label, entries] : labelled) {
    for (const auto* entry : entries) gathered.push_back({entry, label});
  }
  return gathered;
}

// Trimming and dropping leading "@" signs makes "@Ana" and " Ana " the same key. A name that the
// validator refuses gives no key, so the entry lands among the unassigned ones instead of being
// lost.
std::optional<std::string> assignee_key(const LlmTodoEntry& entry) {
  if (!entry.assignee) return std::nullopt;
  const std::string trimmed = core::trim_unicode_whitespace(*entry.assignee);
  std::string_view name = trimmed;
  while (name.starts_with('@')) name.remove_prefix(1);
  auto valid = summary::validate_speaker_name(name);
  if (!valid) return std::nullopt;
  return *valid;
}

bool is_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

// A topic that is blank, too long or has a control character, such as a line feed inside it, is
// ignored as a whole, not shortened or repaired.
std::optional<std::string> usable_topic(const LlmTodoEntry& entry) {
  if (!entry.topic) return std::nullopt;
  const std::u32string points = core::utf8_to_code_points(core::trim_unicode_whitespace(*entry.topic));
  if (points.empty() || points.size() > kMaxTopicCharacters) return std::nullopt;
  if (std::any_of(points.begin(), points.end(), is_control)) return std::nullopt;
  return core::code_points_to_utf8(points);
}

template <class Key>
struct Keyed {
  Key key;
  std::vector<const Gathered*> entries;
};

// Groups in the order their key first occurs, entries in their order.
template <class Key, class KeyOf>
std::vector<Keyed<Key>> group_by(const std::vector<const Gathered*>& entries, KeyOf key_of) {
  std::vector<Keyed<Key>> groups;
  for (const Gathered* item : entries) {
    Key key = key_of(*item);
    auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& group) { return group.key == key; });
    if (found == groups.end()) found = groups.insert(groups.end(), {std::move(key), {}});
    found->entries.push_back(item);
  }
  return groups;
}

std::string render_entry(const Gathered& item) {
  std::string html = R"(<li><label><input type="checkbox"><span>)" + core::escape_html(item.entry->description);
  if (item.file) html += " <small>(" + core::escape_html(*item.file) + ")</small>";
  if (item.entry->notes) html += R"(<small class="note">)" + core::escape_html(*item.entry->notes) + "</small>";
  return html + "</span></label></li>";
}

std::string render_group(const std::vector<const Gathered*>& entries) {
  std::vector<Keyed<std::optional<std::string>>> lists;
  // A short group is one list without a key, so its topics are not shown.
  if (entries.size() < kSplitGroupSize) {
    lists.push_back({std::nullopt, entries});
  } else {
    lists = group_by<std::optional<std::string>>(entries, [](const Gathered& item) {
      auto topic = usable_topic(*item.entry);
      // Topic first, then file. Of 7 entries, three with the topic "Budget", two without a topic
      // from a.md and two with neither give the lists "Budget", "a.md" and one without a title.
      // The untitled list keeps its place by first occurrence, so it can stand between titled
      // ones.
      return topic ? topic : item.file;
    });
  }
  std::string html;
  for (const auto& list : lists) {
    if (list.key) html += "<h4>" + core::escape_html(*list.key) + "</h4>";
    html += R"(<ul class="actions">)";
    for (const Gathered* item : list.entries) html += render_entry(*item);
    html += "</ul>";
  }
  return html;
}

}  // namespace

// Markers are removed before trimming, so "## Tasks" becomes "Tasks"; white space before the first
// "#" would keep the markers in the text.
std::string report_heading_text(std::string_view heading) {
  while (heading.starts_with('#')) heading.remove_prefix(1);
  return core::escape_html(core::trim_unicode_whitespace(heading));
}

std::string render_action_section(const workstream::LlmTodoPlan& plan, const summary::SummaryHeadings& headings) {
  const std::vector<Gathered> gathered = gather(plan);
  if (gathered.empty()) return {};
  std::vector<const Gathered*> entries;
  for (const auto& item : gathered) entries.push_back(&item);
  auto groups = group_by<std::optional<std::string>>(
      entries, [](const Gathered& item) { return assignee_key(*item.entry); });
  // Entries without a key form at most one group, which moves to the end; the named groups keep
  // their order.
  std::stable_partition(groups.begin(), groups.end(), [](const auto& group) { return group.key.has_value(); });
  // `groups` is not empty, because `gathered` is not. After the partition a first group without a
  // name means that no group has one.
  const bool any_named = groups.front().key.has_value();

  std::string html = "<section><h2>" + report_heading_text(headings.action_items) + "</h2>";
  for (const auto& group : groups) {
    if (group.key) {
      html += R"(<h3><span class="assignee-at">@</span>)" + core::escape_html(*group.key) + "</h3>";
    } else if (any_named) {
      // The heading for unassigned entries is written only to set them apart from named groups;
      // when nobody is named, the entries follow the section title directly.
      html += "<h3>" + core::escape_html(headings.unassigned) + "</h3>";
    }
    html += render_group(group.entries);
  }
  return html + "</section>";
}

}  // namespace quorvil::template_commands
