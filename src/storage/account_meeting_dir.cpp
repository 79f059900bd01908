/*
 * Turns a meeting id into a canonical folder path and accepts it only as a direct child of the
 * canonical account folder.
 */
#include "storage/account_meeting_dir.h"

#include <string>
#include <system_error>

namespace quorvil::storage {

namespace fs = std::filesystem;

core::Result<fs::path> resolve_account_meeting_dir(const StorageRoot& root, std::string_view meeting_id) {
  auto scoped = scoped_storage_root(root);
  if (!scoped) return core::fail(scoped.error().message());
  auto meeting = checked_session_dir_path(root, meeting_id);
  if (!meeting) return core::fail(meeting.error().message());
  std::error_code ec;
  const fs::path account = fs::canonical(*scoped, ec);
  if (ec) return core::fail(std::string(kMissingMeetingRoot));
  const fs::path folder = fs::canonical(*meeting, ec);
  if (ec) return core::fail(SessionStorageError::io(ec).message());
  // Links are already resolved on both sides. With the account at /a, a meeting linked to /b/m has
  // the parent /b and is refused, as is /a/x/m.
  if (folder.parent_path() != account) return core::fail(std::string(kMeetingOutsideAccount));
  return folder;
}

}  // namespace quorvil::storage
