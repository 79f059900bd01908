#include "app/shell_assembly.h"

#include <sys/random.h>

#include <array>
#include <cerrno>

#include "core/log.h"
#include "core/z85.h"
#include "desktop/incognito.h"
#include "sessions/session_manager.h"

namespace quorvil::app {

void adjust_window_definitions(std::vector<shell::WindowConfig>& windows, bool ui_check_mode) {
  for (auto& window : windows) {
    if (window.label == "profile" || window.label == "session-calendar" || window.label == "settings" ||
        window.label == "devtools") {
      window.create = false;
      window.decorations = true;
    }
  }
  for (auto& window : windows) {
    if (!window.decorations) {
      window.transparent = true;
      window.accept_first_mouse = true;
    }
  }
  if (ui_check_mode) {
    for (auto& window : windows) window.incognito = true;
  }
}

core::Result<std::string> make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return core::fail("the system's entropy source failed");
    }
    filled += static_cast<std::size_t>(got);
  }
  return *core::z85_encode(bytes);
}

void register_managed_states(StateRegistry& states, const ConfigurationValues& configuration,
                             const sessions::StorageRoot& sessions_root) {
  states.manage(std::make_shared<desktop::IncognitoState>());
  // Each value exists once the start has run its step; tests may assemble fewer.
  auto manage_if = [&](const auto& state) {
    if (state) states.manage(state);
  };
  manage_if(configuration.config);                                                          // 11 ConfigWrapper
  states.manage(std::make_shared<sessions::SessionManagerState>(                          // 14
      sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(sessions_root)}));
  manage_if(configuration.recorder_sidecar);                                                // 16 ScreenpipeCaptureState
  if (configuration.tool_registry) manage_if(configuration.tool_registry->state);           // 20 McpServerState
  manage_if(configuration.settings);                                                        // 22 SettingsState
  manage_if(configuration.auth_config);                                                     // 24 AuthConfigState
}

void create_start_windows(shell::Shell& shell, const std::vector<shell::WindowConfig>& windows) {
  for (const auto& window : windows) {
    if (!window.create) continue;
    if (auto created = shell.create_window(window); !created) {
      core::log::warn("quorvil::app::shell_assembly", "could not create window",
                      {{"window", window.label}, {"error", created.error().message}});
    }
  }
}

}  // namespace quorvil::app
