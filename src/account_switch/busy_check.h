// The busy check: what keeps the program from changing the account now, and the sign-in
// preflight that runs it under the write side of the account-switch lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::account_switch {

inline constexpr std::string_view kBusyRecording = "busy:recording";
inline constexpr std::string_view kBusyChat = "busy:chat";
inline constexpr std::string_view kBusyTranscribing = "busy:transcribing";

// A capture pipeline held, or the current meeting recording, paused, processing or
// executing: "busy:recording"; else a chat turn: "busy:chat"; else a whole-meeting
// re-transcription: "busy:transcribing"; else none. Each value is read under its own lock.
core::Task<std::optional<std::string>> account_busy_reason(host::AppHandle app);

// Tries the write side ("busy:chat" when taken), runs the busy check under it and releases it.
core::Task<std::optional<std::string>> check_account_switch_allowed(host::AppHandle app);

}  // namespace quorvil::account_switch
