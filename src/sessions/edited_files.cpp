/*
 * Converts edited-file records to and from JSON, loads and rewrites a meeting's whole list, and
 * builds the record for a new edit. The functions here take no lock of their own, so a caller that
 * loads, changes and saves the list must keep other writers out for the whole sequence.
 */
#include "sessions/edited_files.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/ids.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "core/text.h"
#include "core/utc_stamp.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"

namespace quorvil::sessions {

core::Json edited_file_to_json(const EditedFile& record) { return core::to_json_value(record); }

core::Json edited_files_to_json(const std::vector<EditedFile>& records) { return core::to_json_value(records); }

core::Result<std::vector<EditedFile>> parse_edited_files(std::string_view text) {
  // Duplicate keys have to be caught while parsing, because the finished JSON object holds one
  // value per key and no longer shows them.
  auto value = QV_TRY(core::parse_json_unique_keys(text));
  return core::read_json<std::vector<EditedFile>>(value);
}

std::filesystem::path edited_files_path(const storage::StorageRoot& root, std::string_view session_id) {
  return session_dir_path(root, session_id) / "data" / "edited_files.json";
}

storage::StorageResult<std::vector<EditedFile>> load_edited_files(const storage::StorageRoot& root, std::string_view session_id) {
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(storage::SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  auto path = edited_files_path(root, session_id);
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return std::vector<EditedFile>{};
  auto text = storage::read_utf8_file(path);
  if (!text) return std::unexpected(text.error());
  auto records = parse_edited_files(*text);
  // Malformed JSON and records that do not fit both come back as a Json error, which callers can
  // tell from an empty list.
  if (!records) return std::unexpected(storage::SessionStorageError::json(records.error().message));
  return std::move(*records);
}

storage::StorageStatus save_edited_files(const storage::StorageRoot& root, std::string_view session_id,
                                const std::vector<EditedFile>& records) {
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(storage::SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  auto scoped = scoped_storage_root(root);
  if (!scoped) return std::unexpected(scoped.error());
  auto data = *scoped / session_id / "data";
  std::error_code ec;
  // An existing folder is no error here, so the first save and later ones take the same way.
  std::filesystem::create_directories(data, ec);
  if (ec) return std::unexpected(storage::SessionStorageError::io(ec));
  std::string text;
  try {
    text = core::to_pretty_json(edited_files_to_json(records));
  } catch (const std::exception& e) {
    return std::unexpected(storage::SessionStorageError::json(e.what()));
  }
  return storage::write_file_atomic(data / "edited_files.json", text);
}

// "/a/b/" and "/a/./b" both give "b"; "a/..", "/" and an empty path give none.
std::optional<std::string> path_file_name(std::string_view path) {
  // Components as a path reader sees them: empty and "." components are skipped, and a
  // path that ends in ".." names no file.
  std::string_view last;
  std::size_t start = 0;
  // The bound includes the size so that an empty path and a trailing "/" yield one last empty
  // part. For "a/b", of size 3, the parts start at 0 and 2, and `start` then becomes 4 and ends
  // the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last.empty() || last == "..") return std::nullopt;
  return std::string(last);
}

std::string file_name_extension(std::string_view name) {
  auto dot = name.rfind('.');
  // "a.tar.gz" gives "gz"; ".profile", "notes" and "notes." give an empty extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

EditedFile new_edited_file_record(std::string path, std::string backup_path, std::string todo_id) {
  EditedFile record;
  record.id = core::new_uuid();
  // The name has to be taken before `path` is moved into the record below.
  auto name = path_file_name(path);
  // File names on Linux are plain bytes, while JSON text must be UTF-8. A name that is not valid
  // UTF-8 is therefore recorded as "unknown", with the extension left empty.
  if (name && core::is_valid_utf8(*name)) {
    record.name = *name;
    record.extension = file_name_extension(*name);
  } else {
    record.name = "unknown";
  }
  record.path = std::move(path);
  record.backup_path = std::move(backup_path);
  record.todo_id = std::move(todo_id);
  record.edited_at = core::format_utc_stamp(core::now_utc());
  return record;
}

}  // namespace quorvil::sessions
