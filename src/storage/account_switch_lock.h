// The process-wide account-switch lock: account-scoped work holds its read side for its
// whole length, and an account switch takes the write side, so it waits for all of them.
// It is the outermost lock of every operation that takes it.
#pragma once

#include "core/async_lock.h"

namespace quorvil::storage {

using AccountSwitchReadGuard = core::AsyncRwLock::ReadGuard;
using AccountSwitchWriteGuard = core::AsyncRwLock::WriteGuard;

core::Task<AccountSwitchReadGuard> acquire_account_switch_read_guard();
core::Task<AccountSwitchWriteGuard> acquire_account_switch_write_guard();

}  // namespace quorvil::storage
