// The one short code with which the commands on a meeting's vocabulary answer a failure, and
// the account guard they take before touching a meeting: refused while a recording, a chat
// turn or a transcription runs, or while an account switch holds its lock for over a second.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "storage/account_switch_lock.h"
#include "storage/storage_error.h"

namespace quorvil::memory {

inline constexpr std::string_view kMeetingBusy = "memory:meeting_busy";
inline constexpr std::string_view kCorrectionFailed = "memory:correction_failed";
inline constexpr std::chrono::seconds kAccountGuardWait{1};

// The first code of the table that the error's text contains; else "memory:correction_failed"
// with the warning "Meeting vocabulary correction failed".
std::string memory_error_code(const storage::SessionStorageError& error);

// What keeps the account from changing now ("busy:recording", "busy:chat",
// "busy:transcribing") or none; the application registers one as managed state. Without one
// nothing is busy.
class AccountSwitchBusyProbe {
 public:
  virtual ~AccountSwitchBusyProbe() = default;
  virtual core::Task<std::optional<std::string>> account_switch_busy_reason() = 0;
};

// The busy check, the read side of the account-switch lock within `wait` on the monotonic
// clock, and the busy check again; "memory:meeting_busy" for any refusal, holding nothing.
core::Task<core::Result<storage::AccountSwitchReadGuard>> acquire_memory_account_guard(
    host::AppHandle app, std::chrono::steady_clock::duration wait = kAccountGuardWait);

}  // namespace quorvil::memory
