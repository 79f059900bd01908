/*
 * Proves that the meeting store points into the check root, and looks up single meeting folders
 * below the account's folder. The folder that verify_crud_storage answers is the base both lookups
 * take, so it has to be called first. No result is kept between calls, which lets a caller repeat
 * the proof right before a command.
 */
#include "selfcheck/session_crud/crud_storage.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/path_components.h"
#include "selfcheck/check_code.h"
#include "selfcheck/session_crud/crud_records.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

// An existing folder must be a plain folder at its own canonical path; a missing one is fine.
bool existing_folder_is_plain(const fs::path& folder) {
  struct stat followed {};
  if (::stat(folder.c_str(), &followed) != 0) return true;
  return S_ISDIR(followed.st_mode) && !core::is_symlink_entry(folder) && core::canonical_as_given(folder);
}

}  // namespace

core::Result<fs::path> verify_crud_storage(const fs::path& root, std::int64_t account) {
  const auto active = storage::active_account_scope();
  if (account < 1 || !active || *active != account) return check_failure("crud_account_changed");
  if (root.empty() || !root.is_absolute() || !core::canonical_as_given(root) || core::is_symlink_entry(root)) {
    return check_failure("crud_root_invalid");
  }
  const fs::path sessions = root / "sessions";
  const storage::StorageRoot resolved = storage::resolve_sessions_root();
  // The configured root and the resolved one are both compared, since the setting alone would not
  // show a resolution that leads elsewhere.
  if (!core::same_components(storage::configured_sessions_root(), sessions) ||
      !core::same_components(resolved.path(), sessions)) {
    return check_failure("crud_storage_not_isolated");
  }
  // The name is only a probe: the parent of its path shows where the store puts this account's
  // entries. For the root /r that parent must lie directly below /r/sessions, as /r/sessions/x
  // does.
  auto boundary = storage::scoped_storage_path(resolved, "quorvil-crud-boundary");
  if (!boundary) return check_failure("crud_account_changed");
  const fs::path scoped = boundary->parent_path();
  if (scoped.empty() || !core::same_components(scoped.parent_path(), sessions) || !existing_folder_is_plain(scoped)) {
    return check_failure("crud_storage_not_isolated");
  }
  return scoped;
}

core::Result<bool> probe_deleted_session(const fs::path& scoped, std::string_view id) {
  if (!is_valid_session_id(id)) return check_failure("crud_session_id_invalid");
  struct stat info {};
  if (::lstat((scoped / id).c_str(), &info) == 0) return false;
  // Only ENOENT proves absence. Another error, such as a denied permission, leaves the question
  // open and becomes a code instead of true.
  if (errno == ENOENT) return true;
  return check_failure("crud_deleted_state_unreadable");
}

core::Result<fs::path> resolve_owned_session_dir(const fs::path& scoped, std::string_view id) {
  if (!is_valid_session_id(id)) return check_failure("crud_session_id_invalid");
  const fs::path folder = scoped / id;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return check_failure("crud_owned_session_missing");
  // lstat reports a link's own type, so S_ISDIR is false for a link even when it leads to a
  // folder.
  if (!S_ISDIR(info.st_mode) || !core::canonical_as_given(folder)) return check_failure("crud_owned_session_invalid");
  return folder;
}

}  // namespace quorvil::selfcheck
