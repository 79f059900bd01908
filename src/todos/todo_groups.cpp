#include "todos/todo_groups.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "todos/attached_file_target.h"

namespace quorvil::todos {
namespace {

template <class E>
std::string_view variant_text(E value) {
  for (const auto& variant : json_variants(E{}).variants) {
    if (variant.value == value) return variant.name;
  }
  return {};
}

// The references a to-do files itself under, in order.
std::vector<std::string> file_references(const IpcTodoItem& todo) {
  // Target files win over the attribution: a NeedsFile to-do that also lists target files is filed
  // under those, and its group key is not consulted.
  if (todo.target_files && !todo.target_files->empty()) return *todo.target_files;
  if (todo.attribution == TodoAttribution::NeedsFile) return {todo.group_key.value_or(std::string())};
  return {};
}

// The attached paths resolved once: building the groups looks every reference up against them.
struct GroupKeys {
  const std::vector<std::string>& attached;
  std::unordered_map<std::string, std::string> cache;

  // Returned references stay valid while more paths are added, because an unordered_map does not
  // move its elements on a rehash. The cached keys hold for this one attached list.
  const std::string& of(const std::string& path) {
    auto found = cache.find(path);
    if (found == cache.end()) found = cache.emplace(path, file_group_key(path, attached)).first;
    return found->second;
  }
};

std::string header_line(const TodoGroup& group) {
  switch (group.kind) {
    case TodoGroupKind::NewFile:
      return fmt::format("{} = to-dos that will create a new file", group.token);
    case TodoGroupKind::Unfiled:
      return fmt::format("{} = unfiled to-dos (not executable until filed)", group.token);
    case TodoGroupKind::File:
      break;
  }
  if (group.attached) return fmt::format("{} = {} (attached)", group.token, path_file_name(group.path));
  return fmt::format("{} = {} (NOT attached: its to-dos cannot run until the user attaches the file)", group.token,
                     path_file_name(group.path));
}

}  // namespace

std::string target_files_key(const std::vector<std::string>& paths) {
  std::string key;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) key += '|';
    std::string path = paths[i];
    std::replace(path.begin(), path.end(), '\\', '/');
    key += path;
  }
  return key;
}

void bind_todo_to_file(IpcTodoItem& todo, const std::string& path) {
  todo.attribution = TodoAttribution::File;
  // path may refer to this to-do's own group key or target files: the new vector copies it before
  // either is changed.
  todo.target_files = std::vector<std::string>{path};
  todo.creates_new_file = false;
  // An earlier hint survives when there is no key to move. The reset below is still needed, as
  // moving the string out leaves the optional holding a value.
  if (todo.group_key) todo.spent_hint = std::move(*todo.group_key);
  todo.group_key.reset();
}

void order_todos_by_ids(std::vector<IpcTodoItem>& todos, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  std::unordered_map<std::string_view, std::size_t> position;
  // A repeated id overwrites its earlier position: ids b, a, b give a = 1 and b = 2, so a comes
  // before b. The map's keys are views into ids.
  for (std::size_t i = 0; i < ids.size(); ++i) position[ids[i]] = i;
  std::vector<std::pair<std::size_t, IpcTodoItem>> keyed;
  keyed.reserve(todos.size());
  for (auto& todo : todos) {
    const auto found = position.find(todo.id);
    keyed.emplace_back(found == position.end() ? std::numeric_limits<std::size_t>::max() : found->second,
                       std::move(todo));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < todos.size(); ++i) todos[i] = std::move(keyed[i].second);
}

std::string file_group_key(std::string_view path, const std::vector<std::string>& attached) {
  auto resolved = resolve_attached_file_target(path, attached);
  if (!resolved) return "unresolved:" + std::string(path);
  return normalize_path_separators(*resolved);
}

std::vector<TodoGroup> build_todo_groups(const std::vector<std::string>& attached, const std::vector<IpcTodoItem>& todos) {
  GroupKeys keys{attached, {}};
  std::vector<TodoGroup> files;
  std::vector<std::string> file_keys;
  // Gives the position in file_keys, or its size when the key is absent. files and file_keys grow
  // together, so one index serves both.
  auto find_file = [&file_keys](const std::string& key) {
    return static_cast<std::size_t>(std::find(file_keys.begin(), file_keys.end(), key) - file_keys.begin());
  };
  for (const auto& path : attached) {
    const auto& key = keys.of(path);
    if (find_file(key) < file_keys.size()) continue;
    file_keys.push_back(key);
    files.push_back(TodoGroup{{}, {}, TodoGroupKind::File, path, true});
  }
  TodoGroup fresh{"NEW", {}, TodoGroupKind::NewFile, {}, false};
  TodoGroup unfiled{"GENERAL", {}, TodoGroupKind::Unfiled, {}, false};
  for (std::size_t i = 0; i < todos.size(); ++i) {
    const auto& todo = todos[i];
    if (todo.creates_new_file) {
      fresh.members.push_back(i);
      continue;
    }
    const auto references = file_references(todo);
    if (references.empty()) unfiled.members.push_back(i);
    // A to-do joins the group of each distinct file it names, so one naming two files appears in
    // both; seen keeps two spellings of one file from listing it twice.
    std::vector<std::string> seen;
    for (const auto& reference : references) {
      const auto& key = keys.of(reference);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      const auto at = find_file(key);
      if (at < files.size()) {
        files[at].members.push_back(i);
      } else {
        file_keys.push_back(key);
        // The first reference with an unknown key opens a group, which later to-dos with that key
        // join. The braces around i make a list of one member, not a vector of i elements.
        files.push_back(TodoGroup{{}, {i}, TodoGroupKind::File, reference, false});
      }
    }
  }
  // Tokens follow position: with two attached files and one other, the other is F3, and attaching
  // a further file would make it F4. A token therefore names a group only for the same inputs.
  for (std::size_t k = 0; k < files.size(); ++k) files[k].token = fmt::format("F{}", k + 1);
  files.push_back(std::move(fresh));
  files.push_back(std::move(unfiled));
  return files;
}

std::string render_todo_list_view(const std::vector<IpcTodoItem>& todos, const std::vector<std::string>& attached) {
  std::string view;
  for (const auto& group : build_todo_groups(attached, todos)) {
    if (!view.empty()) view += '\n';
    view += header_line(group);
    if (group.members.empty()) view += "\n  (no to-dos yet)";
    for (const auto i : group.members) {
      const auto& todo = todos[i];
      view += fmt::format("\n  [{}] {} | {} | {} \u2014 {}", todo.id, variant_text(todo.status),
                          variant_text(todo.task_type), variant_text(todo.priority), todo.description);
    }
  }
  return view;
}

// A GENERAL group holding t1 and t4 gives "GENERAL::t1,t4". Changes of membership or member order
// show in a signature, while edits to a status or description do not.
std::vector<TodoGroupSignature> todo_group_signatures(const std::vector<std::string>& attached,
                                                      const std::vector<IpcTodoItem>& todos) {
  std::vector<TodoGroupSignature> signatures;
  for (const auto& group : build_todo_groups(attached, todos)) {
    std::string signature = group.kind == TodoGroupKind::File ? file_group_key(group.path, attached) : group.token;
    signature += "::";
    for (std::size_t m = 0; m < group.members.size(); ++m) {
      if (m > 0) signature += ',';
      signature += todos[group.members[m]].id;
    }
    signatures.emplace_back(group.token, std::move(signature));
  }
  return signatures;
}

bool group_signatures_differ(const std::vector<TodoGroupSignature>& a, const std::vector<TodoGroupSignature>& b) {
  return a != b;
}

// Uses the precedence of build_todo_groups: the new-file flag, then target files, then the group
// key.
bool todo_in_group(const IpcTodoItem& todo, const TodoGroup& group, const std::vector<std::string>& attached) {
  const bool has_files = todo.target_files && !todo.target_files->empty();
  switch (group.kind) {
    case TodoGroupKind::NewFile:
      return todo.creates_new_file;
    case TodoGroupKind::Unfiled:
      return !todo.creates_new_file && !has_files && todo.attribution != TodoAttribution::NeedsFile;
    case TodoGroupKind::File:
      break;
  }
  if (todo.creates_new_file) return false;
  const auto group_key = file_group_key(group.path, attached);
  if (has_files) {
    return std::any_of(todo.target_files->begin(), todo.target_files->end(),
                       [&](const std::string& file) { return file_group_key(file, attached) == group_key; });
  }
  return todo.attribution == TodoAttribution::NeedsFile && todo.group_key &&
         file_group_key(*todo.group_key, attached) == group_key;
}

void place_todo_in_group(IpcTodoItem& todo, const TodoGroup& group) {
  // Cleared for every kind, since old target files would outrank the group key set at the end; the
  // attached case fills them in again.
  todo.target_files.reset();
  switch (group.kind) {
    case TodoGroupKind::NewFile:
      todo.attribution = TodoAttribution::NewFile;
      todo.creates_new_file = true;
      todo.group_key.reset();
      return;
    case TodoGroupKind::Unfiled:
      todo.attribution = TodoAttribution::None;
      todo.creates_new_file = false;
      todo.group_key.reset();
      return;
    case TodoGroupKind::File:
      break;
  }
  todo.creates_new_file = false;
  if (group.attached) {
    bind_todo_to_file(todo, group.path);
    return;
  }
  // The path becomes the group key, which file_references reads back, so the next build files the
  // to-do under the same path.
  todo.attribution = TodoAttribution::NeedsFile;
  todo.group_key = group.path;
}

}  // namespace quorvil::todos
