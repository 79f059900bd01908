// Incognito mode: the application hides its windows and keeps only its tray entry. The flag
// is read by the reopen handling, the UI state and the utility windows.
#pragma once

#include <atomic>
#include <mutex>

#include "app/app_handle.h"
#include "core/error.h"

namespace quorvil::desktop {

struct IncognitoState {
  std::atomic<bool> active{false};
  std::mutex mutex;
  bool restoring = false;
};

// Leaves incognito mode. Answers success at once while a restore is already under way.
core::Status exit_incognito(app::AppHandle app);

}  // namespace quorvil::desktop
