// Brings an account's folders into the current layout when it is activated: a folder named
// after the plain user id ("u42") gets its salted-hash name, and data lying directly in a
// storage root from before per-account folders is moved into the account's folder. Nothing
// is deleted or overwritten; what cannot be moved stays and is tried again next time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::account_switch {

// The sessions root, the artifacts root, the agent server's home and the user data folder.
std::vector<std::filesystem::path> account_storage_roots();

// "u" followed by 1 to 64 characters of 0-9 and a-f.
bool is_account_folder_like(std::string_view name);

// Moved (true), nothing to do (false), or the rename's error.
core::Result<bool> rekey_plain_scope_dir(const std::filesystem::path& root, std::int64_t user_id);

// The number of entries moved into `account_folder`, or the listing's error.
core::Result<std::size_t> adopt_legacy_entries(const std::filesystem::path& root, const std::string& account_folder);

// Both passes over `roots`; every outcome is logged, no error reaches the caller.
void migrate_account_storage(std::int64_t user_id, const std::vector<std::filesystem::path>& roots);
void migrate_account_storage(std::int64_t user_id);

}  // namespace quorvil::account_switch
