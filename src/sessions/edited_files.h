// Records of the user's files that the agent changed for a meeting ("data/edited_files.json"):
// which file, where its backup copy lies and for which to-do, so an edit can be undone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::sessions {

struct EditedFile {
  std::string id;
  std::string path;
  std::string name;
  std::string extension;
  std::string backup_path;
  std::optional<std::string> edit_summary;
  std::string todo_id;
  std::string edited_at;

  friend bool operator==(const EditedFile&, const EditedFile&) = default;
  static constexpr auto fields() {
    return core::record<EditedFile>("EditedFile", core::field("id", &EditedFile::id),
                                    core::field("path", &EditedFile::path), core::field("name", &EditedFile::name),
                                    core::field("extension", &EditedFile::extension),
                                    core::field("backupPath", &EditedFile::backup_path),
                                    core::field("editSummary", &EditedFile::edit_summary).omit_when_none(),
                                    core::field("todoId", &EditedFile::todo_id),
                                    core::field("editedAt", &EditedFile::edited_at));
  }
};

core::Json edited_file_to_json(const EditedFile& record);
core::Json edited_files_to_json(const std::vector<EditedFile>& records);
// One JSON array of records; a missing required key or a key given twice fails the file.
core::Result<std::vector<EditedFile>> parse_edited_files(std::string_view text);

std::filesystem::path edited_files_path(const storage::StorageRoot& root, std::string_view session_id);

// An empty list when the file cannot be examined; Io or Json when it cannot be read.
storage::StorageResult<std::vector<EditedFile>> load_edited_files(const storage::StorageRoot& root, std::string_view session_id);

// Replaces the whole list (atomic replacement), creating the data folder.
storage::StorageStatus save_edited_files(const storage::StorageRoot& root, std::string_view session_id,
                                const std::vector<EditedFile>& records);

// The last component of a path as the front end shows it, and its extension: the text after
// the last "." when that dot is not the name's first character. No component: none.
std::optional<std::string> path_file_name(std::string_view path);
std::string file_name_extension(std::string_view name);

// A new record for a changed file: a fresh id, the name ("unknown" without one) and the
// extension of `path`, no summary, edited now.
EditedFile new_edited_file_record(std::string path, std::string backup_path, std::string todo_id);

}  // namespace quorvil::sessions
