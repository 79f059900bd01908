// The account check of a command about a stored meeting: the front end names the account it
// showed the meeting for, and the command holds the account-switch read side while it runs.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "storage/account_switch_lock.h"

namespace quorvil::storage {

inline constexpr std::string_view kAccountChanged = "Account changed. Reopen the meeting.";

// Waits for the account-switch read side; kAccountChanged when nobody is signed in or the
// signed-in account is not `expected_user_id` (a negative id never is).
core::Task<core::Result<AccountSwitchReadGuard>> hold_expected_account(std::int64_t expected_user_id);

}  // namespace quorvil::storage
