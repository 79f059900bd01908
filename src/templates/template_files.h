// The file-system steps of the summary template store: whole-file reads, creating a file
// only when nothing is there, temporary files beside a target, moving a temporary file to a
// name without ever replacing what is there, and whether two paths are one file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/file_io.h"

namespace quorvil::templates {

// The whole file; the failure is the system's text. `missing` is set instead of failing when
// the file does not exist.
core::Result<std::string> read_template_bytes(const std::filesystem::path& path, bool* missing = nullptr);

// The file's text when it can be read and is UTF-8; none otherwise.
std::optional<std::string> read_template_text(const std::filesystem::path& path);

// A new file published whole, never replacing one; an existing file is left untouched (success).
// "Failed to create template directory: {}",
// "Failed to write summary template: {}".
core::Status create_template_file(const std::filesystem::path& path, std::string_view text);

// A file named ".tmp" and six random letters or digits, created new in `folder` (0666 before
// the umask); removed when dropped unless released.
class TemporaryTemplateFile {
 public:
  TemporaryTemplateFile() = default;
  TemporaryTemplateFile(TemporaryTemplateFile&&) noexcept;
  TemporaryTemplateFile& operator=(TemporaryTemplateFile&&) = delete;
  ~TemporaryTemplateFile();

  // "too many temporary files exist" after 65536 names were taken; else the system's text.
  static core::Result<TemporaryTemplateFile> create(const std::filesystem::path& folder);

  int fd() const { return m_fd.get(); }
  const std::filesystem::path& path() const { return m_path; }
  // The file was renamed or linked away: nothing is left to remove.
  void release() { m_path.clear(); }

 private:
  core::UniqueFd m_fd;
  std::filesystem::path m_path;
};

// Removes the regular files of `folder` named like a TemporaryTemplateFile: what writers
// killed between creating and renaming one left behind. Only for folders whose every writer
// holds summary_template_lock(), as the caller does. Failures are ignored.
void remove_leftover_temporary_files(const std::filesystem::path& folder);

// Writes `bytes` to a temporary file beside `target`, flushes it and renames it over the
// target. `mode` is given to the new file. Failures: the system's text, or "failed to
// persist temporary file: {}" when the rename fails.
core::Status replace_template_file(const std::filesystem::path& target, std::string_view bytes, unsigned mode);

// Moves the fully written temporary file to `path` only when nothing is there:
// "summary_template_name_exists" when something is, "failed to persist temporary file: {}"
// for other failures. The temporary file is gone afterwards in every case.
core::Status persist_custom_template_file(TemporaryTemplateFile temporary, const std::filesystem::path& path);

// Whether both paths open to the same device and inode.
core::Result<bool> is_same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace quorvil::templates
