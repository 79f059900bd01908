/*
 * Builds the front end's list of context files from plain paths and emits it through the
 * application's shell.
 */
#include "sessions/context_files_event.h"

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "sessions/edited_files.h"

namespace quorvil::sessions {

core::Json context_files_payload(const std::vector<std::string>& paths) {
  core::Json files = core::Json::array();
  for (const auto& path : paths) {
    auto last = path_file_name(path);
    // Without a last component, or with one that is not valid UTF-8, the whole path serves as the
    // name and the extension is empty.
    bool ordinary = last && core::is_valid_utf8(*last);
    core::Json file = core::Json::object();
    file["path"] = path;
    file["name"] = ordinary ? *last : path;
    file["extension"] = ordinary ? file_name_extension(*last) : std::string();
    files.push_back(std::move(file));
  }
  // No paths still give a "files" key, holding an empty array.
  core::Json payload = core::Json::object();
  payload["files"] = std::move(files);
  return payload;
}

core::Status emit_context_files_updated(const host::AppHandle& app, const std::vector<std::string>& paths) {
  if (!app.shell) return core::fail("no shell to emit to");
  return app.shell->emit_all("context_files:updated", context_files_payload(paths));
}

}  // namespace quorvil::sessions
