/*
 * Builds the path of a meeting's folder and reads whole files below it. A missing file comes back
 * as an empty optional inside a successful result, so callers can tell it from an empty file and
 * from a failed read.
 */
#include "vocabulary_commands/meeting_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"

namespace quorvil::vocabulary_commands {

storage::StorageResult<std::filesystem::path> meeting_folder(const storage::StorageRoot& root,
                                                             std::string_view session_id) {
  // The id is checked before it is joined, because a separator or ".." in it would name a
  // different folder.
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(storage::SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  auto scoped = QV_TRY(storage::scoped_storage_root(root));
  return scoped / std::filesystem::path(std::string(session_id));
}

storage::StorageResult<std::optional<std::string>> read_meeting_file(const std::filesystem::path& folder,
                                                                     std::string_view relative) {
  const auto path = folder / std::filesystem::path(std::string(relative));
  core::UniqueFd fd = core::open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (fd.get() < 0) {
    // errno still holds the reason the open failed, so nothing that may change it can come before
    // this test.
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(storage::SessionStorageError::io(core::last_system_error()));
  }
  struct stat status{};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(storage::SessionStorageError::io(core::last_system_error()));
  // Opening a directory for reading succeeds on POSIX systems, so it has to be turned away here.
  if (S_ISDIR(status.st_mode)) {
    return std::unexpected(storage::SessionStorageError::io(std::make_error_code(std::errc::is_a_directory)));
  }
  std::string content;
  // The size only saves reallocations; the loop reads until end of file, even if the file's length
  // has changed since.
  content.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(storage::SessionStorageError::io(core::last_system_error()));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(content));
}

}  // namespace quorvil::vocabulary_commands
