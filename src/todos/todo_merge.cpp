/*
 * Runs both public merges through merge_one, which looks for the first to-do of the list with the
 * same normalised description. On a match the incoming one only fills gaps and its id is dropped;
 * otherwise it is appended, under a new id if its own is taken. The list is changed in place, so
 * each merged to-do is compared with those appended before it.
 */
#include "todos/todo_merge.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/code_points.h"
#include "core/ids.h"
#include "core/unicode_case.h"
#include "todos/todo_list_artifact.h"

namespace quorvil::todos {
namespace {

template <class T>
void fill_absent(std::optional<T>& kept, const std::optional<T>& offered) {
  // An optional that holds an empty value counts as present and is kept.
  if (!kept && offered) kept = offered;
}

// The stored to-do keeps everything it has; it takes what it lacks from the other.
void absorb(IpcTodoItem& stored, const IpcTodoItem& other) {
  fill_absent(stored.assignee, other.assignee);
  fill_absent(stored.action_item_notes, other.action_item_notes);
  fill_absent(stored.action_item_topic, other.action_item_topic);
  fill_absent(stored.target_files, other.target_files);
  fill_absent(stored.attribution, other.attribution);
  fill_absent(stored.group_key, other.group_key);
  fill_absent(stored.spent_hint, other.spent_hint);
  if (stored.utterances.empty()) stored.utterances = other.utterances;
}

bool holds_id(const std::vector<IpcTodoItem>& list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [id](const IpcTodoItem& item) { return item.id == id; });
}

// "task-" and one more than the largest number an id of the list carries.
std::string free_task_id(const std::vector<IpcTodoItem>& list) {
  std::uint64_t next = 1;
  for (const auto& item : list) {
    auto number = todo_id_number(item.id);
    // Numbers 1 and 4 in the list move this to 2 and then to 5. The largest 64-bit number is
    // skipped, since one more would wrap to 0.
    if (number && *number >= next && *number < std::numeric_limits<std::uint64_t>::max()) next = *number + 1;
  }
  std::string id = "task-" + std::to_string(next);
  // The number can still be taken when the skipped maximum is in the list; a UUID then replaces
  // it.
  return holds_id(list, id) ? core::new_uuid() : id;
}

void merge_one(std::vector<IpcTodoItem>& list, IpcTodoItem incoming) {
  const std::string key = normalized_todo_description(incoming.description);
  auto match = std::find_if(list.begin(), list.end(), [&key](const IpcTodoItem& item) {
    return normalized_todo_description(item.description) == key;
  });
  if (match != list.end()) {
    absorb(*match, incoming);
    return;
  }
  if (holds_id(list, incoming.id)) incoming.id = free_task_id(list);
  list.push_back(std::move(incoming));
}

}  // namespace

std::string normalized_todo_description(std::string_view description) {
  const std::u32string points = core::utf8_to_code_points(description);
  std::u32string folded;
  // A run of white space is only remembered and then written as one space before the next visible
  // character, so "Fix \t the  Bug" ends as "fix the bug".
  bool in_space = false;
  for (char32_t c : core::trim_unicode_whitespace(std::u32string_view(points))) {
    if (core::is_unicode_whitespace(c)) {
      in_space = true;
      continue;
    }
    if (in_space) folded.push_back(U' ');
    in_space = false;
    folded.push_back(c);
  }
  return core::to_lower_unicode(core::code_points_to_utf8(folded));
}

void merge_stored_todos(std::vector<IpcTodoItem>& list, const std::vector<IpcTodoItem>& artifact_todos) {
  // An item can match one appended earlier in this loop, so equal descriptions within the artifact
  // collapse into one.
  for (const auto& item : artifact_todos) merge_one(list, item);
}

void merge_generated_todo(std::vector<IpcTodoItem>& list, IpcTodoItem generated) { merge_one(list, std::move(generated)); }

}  // namespace quorvil::todos
