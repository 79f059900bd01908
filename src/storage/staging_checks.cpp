/*
 * Asks the file system whether staged paths are regular files and separate from one another, and
 * makes the copies. Separateness is judged by device and inode, which also catches hard links that
 * a comparison of paths would miss.
 */
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/file_io.h"
#include "core/publish_new_file.h"
#include "storage/staged_files.h"

namespace quorvil::storage {

namespace fs = std::filesystem;

// lstat makes a dangling link a refusal instead of an absence, so it is not taken for a free name.
// Only the last component is treated this way; links in parent folders are followed.
StorageResult<bool> regular_file_exists(const fs::path& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) != 0) {
    auto error = core::last_system_error();
    if (error == std::errc::no_such_file_or_directory) return false;
    return std::unexpected(SessionStorageError::io(error));
  }
  if (S_ISREG(status.st_mode)) return true;
  return std::unexpected(SessionStorageError::invalid_path(std::string(kStagingNotRegularDestination)));
}

StorageResult<bool> same_file(const fs::path& a, const fs::path& b) {
  struct stat first{};
  struct stat second{};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) {
    return std::unexpected(SessionStorageError::io(core::last_system_error()));
  }
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A missing file is no error: a pair is compared only when both sides exist, so the check also
// serves before the copies are made.
StorageStatus check_staging_independence(const fs::path& source, const fs::path& output, const fs::path& backup) {
  auto source_exists = regular_file_exists(source);
  if (!source_exists) return std::unexpected(source_exists.error());
  auto output_exists = regular_file_exists(output);
  if (!output_exists) return std::unexpected(output_exists.error());
  auto backup_exists = regular_file_exists(backup);
  if (!backup_exists) return std::unexpected(backup_exists.error());
  constexpr std::string_view kBackupShared = "Staging backup must be independent of the original and editable output";
  if (*source_exists && *output_exists) {
    auto same = same_file(source, output);
    if (!same) return std::unexpected(same.error());
    if (*same) {
      std::error_code ec;
      // One file under one canonical path is allowed: the user staged a file that already lies in
      // output. Under two paths it is a hard link, and editing the output would change the
      // original.
      auto source_canonical = fs::canonical(source, ec);
      if (ec) return std::unexpected(SessionStorageError::io(ec));
      auto output_canonical = fs::canonical(output, ec);
      if (ec) return std::unexpected(SessionStorageError::io(ec));
      if (source_canonical != output_canonical) {
        return std::unexpected(SessionStorageError::invalid_path("Staged output aliases its original file"));
      }
    }
  }
  // The backup gets no such exception, since a write to the source or the output would change a
  // shared backup too.
  const std::pair<bool, const fs::path*> others[] = {{*source_exists, &source}, {*output_exists, &output}};
  for (const auto& [exists, other] : others) {
    if (!exists || !*backup_exists) continue;
    auto same = same_file(*other, backup);
    if (!same) return std::unexpected(same.error());
    if (*same) return std::unexpected(SessionStorageError::invalid_path(std::string(kBackupShared)));
  }
  return {};
}

StorageStatus copy_file_exclusive(const fs::path& from, const fs::path& to) {
  // An error code converts to true when it holds an error, so the empty code means success.
  if (auto error = core::publish_file_copy(from, to)) return std::unexpected(SessionStorageError::io(error));
  return {};
}

}  // namespace quorvil::storage
