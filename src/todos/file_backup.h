// Whole copies of a file before a skill changes it: "{stem}_v{n}_backup.{ext}" in the backup
// folder (QUORVIL_BACKUP_DIR when set and valid UTF-8, else "backup" in the working folder).
// A copy is written and flushed under a temporary name and only then given its own, so a
// backup that has a name is always whole.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quorvil::todos {

struct BackupError {
  enum class Kind { FileNotFound, Io } kind;
  std::string text;  // the path for FileNotFound, the system's text for Io
  // `FileNotFound("/a/b.txt")`, `Io("No space left on device")`.
  std::string debug_form() const;
};

std::filesystem::path backup_folder();

// The copy's path: the lowest version not yet taken in the folder.
std::expected<std::filesystem::path, BackupError> create_backup(const std::filesystem::path& file);

}  // namespace quorvil::todos
