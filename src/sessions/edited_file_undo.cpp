/*
 * Puts a backup's bytes back over an edited working copy and drops that file's records from the
 * stored list. undo_edited_file finds the one record, checks its paths, splits the list and writes
 * the remaining records to a temporary file; restore_working_copy then does two renames, the
 * working copy first and the list second. Paths are canonical before they are compared, so links
 * and ".." are resolved ahead of the folder tests. Temporary files are registered in one
 * TemporaryFiles object, which removes at the end whatever no rename used up.
 */
#include "sessions/edited_file_undo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/file_io.h"
#include "core/json_write.h"
#include "storage/file_replace.h"
#include "storage/file_system_seam.h"
#include "storage/session_record.h"
#include "storage/staged_files.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using storage::SessionStorageError;
using storage::StorageResult;
using storage::StorageStatus;

std::unexpected<SessionStorageError> refuse(std::string_view text) {
  return std::unexpected(SessionStorageError::invalid_path(std::string(text)));
}

StorageResult<fs::path> canonical_path(const fs::path& path) {
  std::error_code ec;
  auto resolved = fs::canonical(path, ec);
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  return resolved;
}

// A regular file (the final link not followed), canonicalized; "Undo file is missing" when
// nothing is there.
StorageResult<fs::path> existing_undo_file(std::string_view path) {
  if (path.empty()) return refuse(kUndoFileMissing);
  if (!QV_TRY(storage::regular_file_exists(path))) return refuse(kUndoFileMissing);
  return canonical_path(path);
}

// Component-wise: "/a/b" lies inside "/a", "/ab" does not; a folder lies inside itself.
bool lies_inside(const fs::path& path, const fs::path& folder) {
  // The comparison is purely by name, so both paths must be canonical already. The folder is a
  // prefix exactly when its own iterator ran out: for "/a" and "/a/b" it stops at the end of "/a",
  // for "/a" and "/ab" at the component "a".
  auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end();
}

bool lies_strictly_inside(const fs::path& path, const fs::path& folder) {
  return path != folder && lies_inside(path, folder);
}

// Canonical paths of the one undo; `working` and `backup` come from the stored record, not from
// the caller's arguments.
struct UndoPaths {
  fs::path meeting;
  fs::path working;
  fs::path backup;
};

StorageStatus check_undo_paths(const UndoPaths& paths, std::string_view file_path, std::string_view backup_path) {
  // The two folders are resolved and tested as well, since either could be a link: an "output"
  // that leads to a folder elsewhere resolves outside the meeting and is refused.
  auto output = QV_TRY(canonical_path(paths.meeting / "output"));
  auto backup_folder = QV_TRY(canonical_path(paths.meeting / "backup"));
  if (!lies_inside(output, paths.meeting) || !lies_inside(backup_folder, paths.meeting)) return refuse(kUndoPathsMismatch);
  if (!lies_strictly_inside(paths.working, output) || !lies_strictly_inside(paths.backup, backup_folder)) {
    return refuse(kUndoPathsMismatch);
  }
  // The sent paths are resolved before the comparison, so another spelling of the same file still
  // matches.
  if (QV_TRY(existing_undo_file(file_path)) != paths.working) return refuse(kUndoPathsMismatch);
  if (QV_TRY(existing_undo_file(backup_path)) != paths.backup) return refuse(kUndoPathsMismatch);
  // Two different canonical paths can still be hard links to one file, which the comparisons above
  // cannot show.
  if (QV_TRY(storage::same_file(paths.working, paths.backup))) return refuse(kUndoPathsMismatch);
  return {};
}

// Records are matched by the file they resolve to, not by the selected id. With records 1, 2 and
// 3, where 1 and 3 lead to the working copy, `removed_ids` gets 1 and 3 and `kept` gets 2. A
// record whose path no longer resolves is kept.
UndoOutcome split_records(const std::vector<EditedFile>& records, const fs::path& working) {
  UndoOutcome outcome;
  for (const auto& record : records) {
    std::error_code ec;
    auto resolved = fs::canonical(record.path, ec);
    if (!ec && resolved == working) {
      outcome.removed_ids.push_back(record.id);
    } else {
      outcome.kept.push_back(record);
    }
  }
  return outcome;
}

// Copies every byte of `from` into the open descriptor.
std::error_code copy_into(const fs::path& from, int to) {
  core::UniqueFd source = core::open_retrying(from, O_RDONLY | O_CLOEXEC);
  if (source.get() < 0) return core::last_system_error();
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(source.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return core::last_system_error();
    if (got == 0) return {};
    // Only the bytes just read are written: a file of 70000 bytes may come as 65536 and then 4464,
    // and the rest of the buffer is stale.
    if (auto ec = core::write_all(to, std::string_view(buffer, static_cast<std::size_t>(got)))) return ec;
  }
}

// Temporary files of one undo, removed when it ends unless handed over by a rename.
struct TemporaryFiles {
  std::vector<fs::path> paths;
  ~TemporaryFiles() {
    for (const auto& path : paths) (void)storage::remove_file_if_present(path);
  }
  // Called after a successful rename: the temporary name is used up, and the destructor has
  // nothing more to do for it.
  void handed_over(const fs::path& path) { std::erase(paths, path); }
};

StorageResult<fs::path> write_new_list(const fs::path& data, const std::vector<EditedFile>& kept, TemporaryFiles& temps) {
  std::string text;
  // Serializing can throw; it is done before the temporary file exists, and the exception becomes
  // a Json error.
  try {
    text = core::to_pretty_json(edited_files_to_json(kept));
  } catch (const std::exception& e) {
    return std::unexpected(SessionStorageError::json(e.what()));
  }
  // Created in the data folder itself, so that the later rename stays within one file system and
  // replaces the list in one step.
  auto temp = QV_TRY(storage::create_temporary_file(data));
  temps.paths.push_back(temp.path);
  std::error_code ec = core::write_all(temp.fd.get(), text);
  if (!ec) ec = core::flush_to_disk(temp.fd.get());
  // Closing is checked too, since some file systems report a failed write only then.
  if (!ec) ec = temp.fd.close();
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  return temp.path;
}

// `rollback` receives the edited bytes and `restore` the backup's bytes, both beside the working
// copy so that either can be renamed over it. Both copies are complete before the first rename,
// which leaves the way back ready when the second rename fails.
StorageStatus restore_working_copy(const fs::path& working, const fs::path& backup, const fs::path& list_temp,
                                   const fs::path& list, TemporaryFiles& temps) {
  fs::path folder = working.parent_path();
  if (folder.empty()) return refuse(kUndoMissingOutputParent);
  auto rollback = QV_TRY(storage::create_temporary_file(folder));
  temps.paths.push_back(rollback.path);
  auto restore = QV_TRY(storage::create_temporary_file(folder));
  temps.paths.push_back(restore.path);
  std::error_code ec = copy_into(working, rollback.fd.get());
  if (!ec) ec = rollback.fd.close();
  if (!ec) ec = copy_into(backup, restore.fd.get());
  if (!ec) ec = core::flush_to_disk(restore.fd.get());
  if (!ec) ec = restore.fd.close();
  auto& seam = storage::file_system_seam();
  // Each step runs only when `ec` is still clear, so a failed copy, flush or close never reaches
  // this rename.
  if (!ec) ec = seam.rename(restore.path, working);
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  temps.handed_over(restore.path);
  // A set error code means that the list was not replaced, while the working copy already holds
  // the backup's bytes. The rollback then restores the edited bytes, and the caller gets the
  // list's error.
  if (auto listed = seam.rename(list_temp, list)) {
    if (seam.rename(rollback.path, working)) return refuse(kUndoRollbackFailed);
    temps.handed_over(rollback.path);
    return std::unexpected(SessionStorageError::io(listed));
  }
  temps.handed_over(list_temp);
  (void)core::flush_folder(folder);
  (void)core::flush_folder(list.parent_path());
  return {};
}

}  // namespace

StorageResult<UndoOutcome> undo_edited_file(const storage::StorageRoot& storage, std::string_view session_id,
                                            std::string_view file_id, std::string_view file_path,
                                            std::string_view backup_path) {
  // The id becomes a folder name below the root, so it must be a single plain component before it
  // is joined to a path.
  if (!storage::is_plain_path_component(session_id)) return refuse(storage::kInvalidSessionId);
  auto guard = storage::StagingGuard::lock();
  if (!guard) return refuse(kUndoStagingLockUnavailable);
  auto root = QV_TRY(storage::scoped_storage_root(storage));
  UndoPaths paths;
  paths.meeting = QV_TRY(canonical_path(root / session_id));
  auto records = QV_TRY(load_edited_files(storage, session_id));
  auto selected = std::ranges::count_if(records, [&](const EditedFile& record) { return record.id == file_id; });
  if (selected != 1) return refuse(kUndoRecordMissing);
  // Refers into `records`, which must stay unchanged while `record` is in use.
  const auto& record = *std::ranges::find_if(records, [&](const EditedFile& r) { return r.id == file_id; });
  paths.working = QV_TRY(existing_undo_file(record.path));
  paths.backup = QV_TRY(existing_undo_file(record.backup_path));
  QV_TRY(check_undo_paths(paths, file_path, backup_path));
  auto outcome = split_records(records, paths.working);
  auto data = QV_TRY(canonical_path(paths.meeting / "data"));
  if (!lies_strictly_inside(data, paths.meeting)) return refuse(kUndoMetadataOutside);
  // Declared before the first temporary file is made, so that the early returns below clean up as
  // well.
  TemporaryFiles temps;
  auto list_temp = QV_TRY(write_new_list(data, outcome.kept, temps));
  QV_TRY(restore_working_copy(paths.working, paths.backup, list_temp, data / "edited_files.json", temps));
  return outcome;
}

}  // namespace quorvil::sessions
