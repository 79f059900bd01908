// Incognito mode: the application hides its windows and keeps only its tray entry. The flag
// is read by the reopen handling, the UI state and the utility windows.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "host/app_handle.h"

namespace quorvil::desktop {

// The widget's status picture for the tray entry of incognito mode: RGBA bytes, row by row.
struct TrayStatusIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

inline constexpr std::string_view kWidgetWindow = "main";

struct IncognitoState {
  std::atomic<bool> active{false};
  std::mutex mutex;
  bool restoring = false;
  std::mutex icon_mutex;
  std::optional<TrayStatusIcon> status_icon;
};

// Enters incognito mode: the windows go away (and with them the taskbar entries, the
// nearest thing to leaving the Dock here) and the application lives on in the tray.
core::Status enter_incognito(host::AppHandle app);

// Leaves incognito mode: the widget window ("main") is unminimised, shown and focused. Fails
// with "Widget window is unavailable" without one, or with the show's failure, and incognito
// mode then stays on; answers success at once while a restore is already under way.
core::Status exit_incognito(host::AppHandle app);

}  // namespace quorvil::desktop
