// The tray of incognito mode: its icon, its menu in the interface language, its tooltips,
// the meeting state it mirrors and the pulse once a meeting processed in incognito is ready.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.h"
#include "desktop/incognito_state.h"
#include "host/app_handle.h"
#include "shell/tray.h"

namespace quorvil::desktop {

inline constexpr std::string_view kIncognitoTooltip = "Quorvil — click to exit Incognito mode";
inline constexpr std::string_view kProcessingFinishedTooltip = "Quorvil — transcript processing finished";

// "Quorvil — {action} failed; open Quorvil for details".
std::string failed_action_tooltip(std::string_view action);

// The widget's status icon; the program has no other window icon, so none without it.
std::optional<shell::TrayPicture> incognito_tray_icon(const host::AppHandle& app);

// The four items in order, enabled as the tray state and a running tray action allow.
std::vector<shell::TrayMenuItem> build_incognito_menu(const host::AppHandle& app);
// Queued to the main thread; does nothing while the tray does not exist.
void refresh_incognito_menu(const host::AppHandle& app);

// Records the meeting state on the tray and, in incognito mode, updates the menu, starts the
// pulse when the same meeting went from processing to ready, and otherwise stops it and puts
// the normal icon and tooltip back (a ready of another kind leaves the tray as it is).
void refresh_tray_status(const host::AppHandle& app, std::optional<std::string> session_id, std::string_view state);

// One pulse frame's icon, `seconds` after the pulse started: none for the frames in which the
// icon is absent, else the icon with every visible pixel's alpha scaled.
std::optional<shell::TrayPicture> pulse_frame_icon(const shell::TrayPicture& icon, double seconds);
// On the main thread: does nothing unless incognito is on and `generation` is current.
void render_pulse_frame(const host::AppHandle& app, std::chrono::steady_clock::time_point start,
                        std::uint64_t generation, bool first_frame);
// A frame every 50 ms while incognito is on and the generation current.
core::Task<void> pulse_finished_tray(host::AppHandle app, std::uint64_t generation);

// Writes one line of incognito mode's reports to standard error.
void report_incognito_error(const std::string& line);

}  // namespace quorvil::desktop
