/*
 * Writes and reads one meeting's to-do entries as a JSON file below the scoped storage root. Both
 * ways check the id, resolve the scoped root and build the path with the same helper, so a read
 * finds what the last write left. The writer returns each failure with its cause; the reader
 * answers every failure with an empty list.
 */
#include "workstream/action_items_store.h"

#include <fmt/format.h>

#include "core/json.h"
#include "core/json_tree.h"
#include "storage/file_replace.h"

namespace quorvil::workstream {

namespace fs = std::filesystem;

fs::path all_action_items_path(const fs::path& meeting_folder) {
  return meeting_folder / "data" / "all_action_items.json";
}

core::Status write_all_action_items(const storage::StorageRoot& root, std::string_view session_id,
                                    const std::vector<LlmTodoEntry>& entries) {
  // Checked before the id is joined to a path, so no folder is created for a refused id.
  if (!storage::is_plain_path_component(session_id)) return core::fail(std::string(storage::kInvalidSessionId));
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return core::fail(scoped.error().message());
  const fs::path target = all_action_items_path(*scoped / session_id);
  // Serialized before the disk is touched: a failure here leaves an existing file as it was.
  auto text = serialize_llm_todo_entries(entries);
  if (!text) return std::unexpected(text.error());
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return core::fail(fmt::format("create {}: {}", target.parent_path().string(), ec.message()));
  if (auto written = storage::write_file_atomic(target, *text); !written) {
    return core::fail(fmt::format("write {}: {}", target.string(), written.error().message()));
  }
  return core::ok();
}

std::vector<LlmTodoEntry> load_all_action_items(const storage::StorageRoot& root, std::string_view session_id) {
  if (!storage::is_plain_path_component(session_id)) return {};
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return {};
  auto text = core::read_text_file(all_action_items_path(*scoped / session_id));
  if (!text) return {};
  auto tree = core::parse_json_tree(*text);
  if (!tree) return {};
  auto entries = read_llm_todo_entries(*tree);
  if (!entries) return {};
  return std::move(*entries);
}

}  // namespace quorvil::workstream
