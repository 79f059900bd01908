/*
 * Writes a meeting's action items as one JSON file in its data folder, checking the session id
 * before it is used in a path and turning each failure into a message that names the folder or
 * file concerned.
 */
#include "workstream/action_items_file.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "storage/file_replace.h"
#include "storage/storage_error.h"

namespace quorvil::workstream {

core::Status write_all_action_items(const sessions::StorageRoot& root, std::string_view session_id,
                                    const std::vector<LlmTodoEntry>& items) {
  if (!sessions::is_plain_path_component(session_id)) return core::fail(std::string(sessions::kInvalidSessionId));
  auto scoped = sessions::scoped_storage_root(root);
  if (!scoped) return core::fail(scoped.error().message());
  const auto folder = *scoped / session_id / "data";
  const auto target = folder / "all_action_items.json";
  std::error_code error;
  // An existing folder is no error here, so repeated writes pass.
  std::filesystem::create_directories(folder, error);
  if (error) return core::fail(fmt::format("create {}: {}", folder.string(), error.message()));
  // Serialized in full before the write, so a failure here leaves the earlier file untouched.
  auto text = serialize_llm_todo_entries(items);
  if (!text) return core::fail(fmt::format("write {}: {}", target.string(), text.error().message));
  auto written = sessions::write_file_atomic(target, *text);
  if (!written) return core::fail(fmt::format("write {}: {}", target.string(), written.error().message()));
  return {};
}

}  // namespace quorvil::workstream
