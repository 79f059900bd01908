/*
 * Takes the read guard before it reads the active account, so that the account compared is still
 * the active one when the guard reaches the caller.
 */
#include "storage/expected_account.h"

#include <string>
#include <utility>

#include "storage/account_scope.h"

namespace quorvil::storage {

core::Task<core::Result<AccountSwitchReadGuard>> hold_expected_account(std::int64_t expected_user_id) {
  auto guard = co_await acquire_account_switch_read_guard();
  const auto active = active_account_scope();
  if (expected_user_id < 0 || !active || *active != expected_user_id) co_return core::fail(std::string(kAccountChanged));
  co_return std::move(guard);
}

}  // namespace quorvil::storage
