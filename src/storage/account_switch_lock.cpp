/*
 * Hands out guards on one shared lock object, so a read guard and a write guard taken in different
 * parts of the process exclude each other. The functions differ in side and in how long they are
 * ready to wait.
 */
#include "storage/account_switch_lock.h"

namespace quorvil::storage {
namespace {

core::AsyncRwLock& account_switch_lock() {
  // Built on the first call, which C++ makes thread-safe, so start-up order does not matter.
  static core::AsyncRwLock lock;
  return lock;
}

}  // namespace

core::Task<AccountSwitchReadGuard> acquire_account_switch_read_guard() { return account_switch_lock().read(); }

core::Task<AccountSwitchWriteGuard> acquire_account_switch_write_guard() { return account_switch_lock().write(); }

std::size_t account_switch_waiters() { return account_switch_lock().waiter_count(); }

std::optional<AccountSwitchWriteGuard> try_acquire_account_switch_write_guard() { return account_switch_lock().try_write(); }

core::Task<std::optional<AccountSwitchWriteGuard>> acquire_account_switch_write_guard_within(
    std::chrono::steady_clock::duration limit) {
  return account_switch_lock().write_within(limit);
}

core::Task<std::optional<AccountSwitchReadGuard>> acquire_account_switch_read_guard_within(
    std::chrono::steady_clock::duration limit) {
  return account_switch_lock().read_within(limit);
}

}  // namespace quorvil::storage
