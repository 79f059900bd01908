// The active account scope: which signed-in account's folder the meeting store works in, and
// how a user id becomes that folder's name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>

namespace quorvil::storage {

using UserId = std::int64_t;

// "u0" for user 0; otherwise "u" and the first 10 hexadecimal digits of
// SHA-256(install salt ":" user id), so the folder name does not show the user id.
std::string account_scope_for_user(UserId user_id);

// A copy of the process-wide active account scope (none until an account is restored).
std::optional<UserId> active_account_scope();
// The read side of the lock over the active account scope, held while work must not see an
// account switch (the vocabulary memory's reads and writes); a switch waits for it.
class ActiveAccountReadGuard {
 public:
  ActiveAccountReadGuard();
  std::optional<UserId> scope() const;

 private:
  std::shared_lock<std::shared_mutex> m_lock;
};
// Replaces the active account scope; no folder is created or moved.
void set_active_account_scope(std::optional<UserId> user_id);

// The artifacts folder of the active account (the "u0" folder when none is active). Creates
// nothing.
std::filesystem::path account_artifacts_dir();

}  // namespace quorvil::storage
