/*
 * Turns a storage error into one short code by searching its text, and hands out the
 * account-switch read guard between two busy checks. The checks ask the managed probe, if there is
 * one; the guard is given out only when the lock was got in time and neither check gave a reason.
 */
#include "memory/memory_command_errors.h"

#include <array>

#include "core/log.h"

namespace quorvil::memory {
namespace {

// The order is the precedence, not the place in the text: an error naming both
// "memory:edit_conflict" and "memory:read_failed" answers "memory:read_failed".
constexpr std::array<std::string_view, 11> kCodeTable{
    "memory:meeting_busy",      "memory:sync_failed",    "memory:read_failed",
    "memory:oversized",         "memory:malformed",      "memory:stale_correction",
    "memory:legacy_summary",    "memory:invalid_correction", "memory:vocabulary_merge_conflict",
    "memory:edit_conflict",     "memory:account_changed"};

core::Task<std::optional<std::string>> busy_reason(host::AppHandle app) {
  if (!app.states) co_return std::nullopt;
  auto probe = app.states->try_state<AccountSwitchBusyProbe>();
  if (!probe) co_return std::nullopt;
  auto reason = co_await probe->account_switch_busy_reason();
  co_return reason;
}

}  // namespace

std::string memory_error_code(const storage::SessionStorageError& error) {
  const std::string text = error.message();
  for (const auto code : kCodeTable)
    if (text.find(code) != std::string::npos) return std::string(code);
  core::log::warn("quorvil_lib::commands::memory", "Meeting vocabulary correction failed", {{"error", text}});
  return std::string(kCorrectionFailed);
}

core::Task<core::Result<storage::AccountSwitchReadGuard>> acquire_memory_account_guard(
    host::AppHandle app, std::chrono::steady_clock::duration wait) {
  auto refused = [] { return core::fail(std::string(kMeetingBusy)); };
  // Awaited into named locals, then tested: GCC 12 miscompiles a co_await inside an if condition.
  auto before = co_await busy_reason(app);
  if (before) co_return refused();
  auto guard = co_await storage::acquire_account_switch_read_guard_within(wait);
  if (!guard) co_return refused();
  // Taking the lock may have waited, so work can have begun since the first check. A refusal here
  // destroys the local guard, which gives the lock back.
  auto now = co_await busy_reason(app);
  if (now) co_return refused();
  co_return std::move(*guard);
}

}  // namespace quorvil::memory
