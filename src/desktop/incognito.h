// Incognito mode: the application leaves the screen and the taskbar and lives on as the
// status-area icon "incognito", whose menu controls a recording. The flag is read by the
// reopen handling, the UI state and the utility windows.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "desktop/incognito_state.h"
#include "host/app_handle.h"
#include "shell/tray.h"

namespace quorvil::desktop {

// Enters incognito mode on the main thread (from another thread: queued there and waited for). Entering twice, or while a transition runs, is a
// silent success; where the desktop shows no status-area icons it fails and hides nothing.
core::Status enter_incognito(host::AppHandle app);

// Asks to leave incognito mode on the main thread: while entering, the leave is carried out
// when entering ends; while leaving, nothing happens.
core::Status exit_incognito(host::AppHandle app);

// The tray's primary click: leaves incognito mode.
void handle_incognito_tray_click(const host::AppHandle& app);

}  // namespace quorvil::desktop
