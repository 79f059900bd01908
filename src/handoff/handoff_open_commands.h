// `get_agent_handoff_availability` and `open_agent_handoff`: which desktop agent apps can take
// a prepared hand-off, and a package opened in the file manager or in such an app. The desktop
// lookups and the launch run on the shell's main thread; each command waits for them, and for
// the launch's confirmation, until one deadline.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "handoff/handoff_settings.h"
#include "host/app_handle.h"
#include "platform/desktop_open/desktop_apps.h"
#include "sessions/session_manager.h"

namespace quorvil::handoff {

inline constexpr std::string_view kConfirmationTimedOut =
    "Desktop handoff launch confirmation timed out; check the desktop agent";

// The desktop's applications, the configured destinations, and how long a command waits from
// the moment it starts its main-thread work.
struct HandoffDesktopState {
  std::shared_ptr<platform::DesktopApps> apps;
  HandoffSettings settings;
  std::chrono::steady_clock::duration deadline = std::chrono::seconds(10);
};

// [{"id": "chatgpt", ...}, {"id": "claude", ...}]; takes no lock.
core::Task<core::Result<core::Json>> get_agent_handoff_availability(std::shared_ptr<HandoffDesktopState> desktop,
                                                                    host::AppHandle app);

// Holds the account-switch read guard to its answer; `destination` is "folder" or an agent's id.
core::Task<core::Status> open_agent_handoff(std::string session_id, std::string handoff_id, std::string destination,
                                            std::shared_ptr<sessions::SessionManagerState> state,
                                            std::shared_ptr<HandoffDesktopState> desktop, host::AppHandle app);

}  // namespace quorvil::handoff
