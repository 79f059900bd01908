#include "selfcheck/check_meeting_folder.h"

#include <string>

#include "core/path_components.h"
#include "storage/account_scope.h"

namespace quorvil::selfcheck {

namespace fs = std::filesystem;

bool meeting_folder_private(const fs::path& root, const storage::StorageRoot& store, std::int64_t account,
                            std::string_view id) {
  const fs::path expected = root / "sessions" / storage::account_scope_for_user(account) / std::string(id);
  if (!core::same_components(storage::configured_sessions_root(), root / "sessions")) return false;
  auto scoped = storage::scoped_storage_root(store);
  return scoped && core::same_components(*scoped / std::string(id), expected) && core::canonical_as_given(expected);
}

}  // namespace quorvil::selfcheck
