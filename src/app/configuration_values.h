// What the configuration steps of the start prepare for the managed state: the settings,
// the runtime configuration record, the routing values, the sidecar settings, the tool
// registry and the sign-in token store.
#pragma once

#include <memory>
#include <optional>

#include "account/token_store.h"
#include "app/sidecar_manager_state.h"
#include "app/tool_registry_setup.h"
#include "settings/settings_state.h"
#include "settings/sidecar_launch_settings.h"

namespace quorvil::app {

// The recorder sidecar's configuration as the recorder-sidecar path holds it.
struct ScreenpipeCaptureState {
  explicit ScreenpipeCaptureState(settings::RecorderSidecarConfig config) : config(std::move(config)) {}
  settings::RecorderSidecarConfig config;
};

struct ConfigurationValues {
  std::shared_ptr<settings::SettingsState> settings;
  std::shared_ptr<settings::ConfigWrapper> config;
  std::shared_ptr<settings::AuthConfigState> auth_config;
  std::shared_ptr<ScreenpipeCaptureState> recorder_sidecar;
  std::optional<settings::SidecarLaunchSpec> agent_sidecar;
  std::shared_ptr<SidecarManagerState> sidecar_manager;
  std::optional<ToolRegistrySetup> tool_registry;
  std::shared_ptr<account::TokenStore> token_store;
  // Set when no signed-in account is expected: meetings go to the local scope "u0".
  bool local_account_scope = false;
};

}  // namespace quorvil::app
