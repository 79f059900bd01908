// The process-wide account-switch lock: account-scoped work holds its read side for its
// whole length; an account switch only tries the write side and is refused at once with
// "busy:chat" while any reader holds it. It is the outermost lock of every operation that
// takes it.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "core/async_lock.h"

namespace quorvil::storage {

using AccountSwitchReadGuard = core::AsyncRwLock::ReadGuard;
using AccountSwitchWriteGuard = core::AsyncRwLock::WriteGuard;

core::Task<AccountSwitchReadGuard> acquire_account_switch_read_guard();
core::Task<AccountSwitchWriteGuard> acquire_account_switch_write_guard();

inline constexpr std::string_view kBusyChat = "busy:chat";

// How many tasks wait for the lock now.
std::size_t account_switch_waiters();

// The write side when nobody holds the lock and nobody waits for it; never waits.
std::optional<AccountSwitchWriteGuard> try_acquire_account_switch_write_guard();

// The write side within `limit` (the memory edit's wait), or nothing. While it waits, readers
// that arrive queue behind it and the write-side try is refused.
core::Task<std::optional<AccountSwitchWriteGuard>> acquire_account_switch_write_guard_within(
    std::chrono::steady_clock::duration limit);

// The read side within `limit`, or nothing (the vocabulary memory's account guard).
core::Task<std::optional<AccountSwitchReadGuard>> acquire_account_switch_read_guard_within(
    std::chrono::steady_clock::duration limit);

}  // namespace quorvil::storage
