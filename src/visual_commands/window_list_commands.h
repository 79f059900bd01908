// The source picker's commands: the capturable windows with their icons, meeting windows
// first; what a source id stands for right now; and whether an account is signed in for the
// screenshot settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "visual/capture_sources.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kCouldNotListWindows = "Could not list windows";
inline constexpr std::string_view kCouldNotPreviewSource = "Could not preview the screenshot source";

// Whether a non-empty sign-in token is stored; the token store's text when it cannot say.
core::Result<bool> visual_context_signed_in(const host::AppHandle& app);

// `get_visual_context_settings`: {"signedIn"}.
core::Result<core::Json> get_visual_context_settings(host::AppHandle app);

// The windows in a stable order with the meeting windows first.
void sort_meeting_windows_first(std::vector<visual::CaptureWindow>& windows);

// `list_visual_context_windows`: {"id", "label"[, "icon"]} per window. Without a meeting it
// needs a signed-in account; with one, the meeting being recorded.
core::Task<core::Result<core::Json>> list_visual_context_windows(std::optional<std::string> session_id,
                                                                 host::AppHandle app);

// `get_visual_context_source_preview`: the window or display the id stands for now; null
// when signed out or when nothing is found.
core::Task<core::Result<core::Json>> get_visual_context_source_preview(std::string source_id, host::AppHandle app);

}  // namespace quorvil::visual_commands
