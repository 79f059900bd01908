// The active account scope: which signed-in account's folder the meeting store works in, and
// how a user id becomes that folder's name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvil::storage {

using UserId = std::int64_t;

// "u0" for user 0; otherwise "u" and the first 10 hexadecimal digits of
// SHA-256(install salt ":" user id), so the folder name does not show the user id.
std::string account_scope_for_user(UserId user_id);

// A copy of the process-wide active account scope (none until an account is restored).
std::optional<UserId> active_account_scope();
// Replaces the active account scope; no folder is created or moved.
void set_active_account_scope(std::optional<UserId> user_id);

// The artifacts folder of the active account (the "u0" folder when none is active). Creates
// nothing.
std::filesystem::path account_artifacts_dir();

}  // namespace quorvil::storage
