// The screen context a recording may start beside its audio. Until screen capture exists on
// this platform the start reports it unavailable and the audio recording goes on.
#pragma once

#include <string>

#include "host/app_handle.h"
#include <optional>
#include <vector>

#include "commands/decision_options.h"
#include "core/join_handle.h"

namespace quorvil::recording {

inline constexpr std::string_view kScreenContextUnavailableCode = "SCREEN_CONTEXT_UNAVAILABLE";

// Emits "error" SCREEN_CONTEXT_UNAVAILABLE "Screen context unavailable: {reason}" with the
// meeting's id.
void report_screen_context_unavailable(const host::AppHandle& app, const std::string& session_id,
                                       const std::string& reason);

// False when no screen context was started (always, for now; the reason is reported).
// `options` are the checked options of the start, defaults when none were given.
bool start_screen_context(const host::AppHandle& app, const std::string& session_id, const std::string& source_id,
                          const std::optional<commands::DecisionOptions>& options);

// Stops the meeting's screen context in order at the end of a finish: answers the handles of
// the drain it started, to be awaited. Empty when no screen context runs, so a second call
// finds nothing.
std::vector<core::JoinHandle<void>> start_finish_drain(const host::AppHandle& app);

}  // namespace quorvil::recording
