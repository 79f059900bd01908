// The busy check: what keeps the program from changing the account now, and the sign-in
// preflight that runs it under the write side of the account-switch lock.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/transition_lock.h"
#include "storage/account_switch_lock.h"

namespace quorvil::account_switch {

inline constexpr std::string_view kBusyRecording = "busy:recording";
inline constexpr std::string_view kBusyChat = "busy:chat";
inline constexpr std::string_view kBusyTranscribing = "busy:transcribing";
inline constexpr std::string_view kMemoryMeetingBusy = "memory:meeting_busy";
inline constexpr std::chrono::seconds kMemoryEditWait{1};

// A capture pipeline held, or the current meeting recording, paused, processing or
// executing: "busy:recording"; else a chat turn: "busy:chat"; else a whole-meeting
// re-transcription: "busy:transcribing"; else none. Each value is read under its own lock.
core::Task<std::optional<std::string>> account_busy_reason(host::AppHandle app);

// Tries the write side ("busy:chat" when taken), runs the busy check under it and releases it.
core::Task<std::optional<std::string>> check_account_switch_allowed(host::AppHandle app);

// What a command that rewrites the vocabulary memory holds while it writes: the write side of
// the account-switch lock and the recording transition lock.
struct MemoryEditGuard {
  std::optional<storage::AccountSwitchWriteGuard> write;
  std::optional<host::TransitionLock::Guard> transition;
};

// The busy check, the write side within `wait` (kMemoryEditWait), one try of the transition
// lock and the busy check again; any refusal, busy answer or run-out wait fails with
// "memory:meeting_busy" and holds nothing.
core::Task<core::Result<MemoryEditGuard>> acquire_memory_edit_guard(
    host::AppHandle app, std::chrono::steady_clock::duration wait = kMemoryEditWait);

}  // namespace quorvil::account_switch
