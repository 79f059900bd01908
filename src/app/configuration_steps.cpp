#include "app/configuration_steps.h"

#include <cstdio>
#include <fmt/format.h>

#include "account/account_restore.h"
#include "agent/opencode_agent_service.h"
#include "core/fatal.h"
#include "core/paths.h"
#include "diagnostics/console_trace.h"
#include "diagnostics/diagnostics_log.h"
#include "settings/api_keys_config.h"
#include "speaker_evidence/speaker_history_signing.h"
#include "settings/settings_file.h"
#include "settings/settings_migrations.h"
#include "storage/account_scope.h"

namespace quorvil::app {

void step_load_settings(StartupContext& context) {
  context.configuration.settings = std::make_shared<settings::SettingsState>(settings::load_settings());
  context.developer_mode = settings::dev_mode_enabled();
  // Diagnostics files keep whole payloads in developer mode, as first read in this process.
  diagnostics::install_full_diagnostics_source(&settings::dev_mode_cached);
}

void step_speech_settings(StartupContext& context) {
  auto defaults = settings::default_settings();
  if (!defaults.asr_transcription) core::fatal_error("embedded default config must include asrTranscription");
  auto keys = settings::load_api_keys_config();
  bool override_global_config = keys ? keys->opencode.override_global_config : true;
  auto& settings = *context.configuration.settings;
  migrate_asr_settings(settings, *defaults.asr_transcription, settings::api_keys_toml_path());
  context.configuration.config = std::make_shared<settings::ConfigWrapper>(build_runtime_config(settings, override_global_config));
}

void step_sidecar_config(StartupContext& context) {
  context.configuration.recorder_sidecar = std::make_shared<ScreenpipeCaptureState>(settings::read_recorder_sidecar_config());
  context.configuration.agent_sidecar = settings::agent_sidecar_spec();
  context.configuration.sidecar_manager =
      std::make_shared<SidecarManagerState>(SidecarManagerState{agent::process_sidecar_manager()});
}

void step_tool_registry(StartupContext& context) { context.configuration.tool_registry = build_mcp_server(); }

void step_account(StartupContext& context) {
  auto& configuration = context.configuration;
  auto data_folder = base_folder(core::BaseFolder::AppSupport).value_or(std::filesystem::path(".") / core::kProductFolderName);
  configuration.token_store = account::choose_token_store(data_folder);
  migrate_auth_runtime_config(*configuration.settings, context.developer_mode);
  auto settings_config = current_settings(*configuration.settings).auth_runtime_config.value_or(settings::AuthRuntimeConfig{});
  account::migrate_keychain_token(configuration.token_store->secrets());
  // The key that signs verified speaker histories lives beside the sign-in token.
  speaker_evidence::install_speaker_history_secrets(configuration.token_store->shared_secrets(),
                                                    std::string(account::kTokenService));
  auto restored = restore_account(*configuration.token_store, settings_config);
  configuration.auth_config = std::make_shared<settings::AuthConfigState>(restored.effective);
  configuration.local_account_scope = restored.use_local_scope;
  if (restored.use_local_scope) {
    // The local scope is the account folder "u0" (user 0); no scope at all would leave the
    // store without a folder to work in.
    storage::set_active_account_scope(storage::UserId{0});
    diagnostics::trace_line("[auth] dev bypass active: storage scope set to u0", core::log::Level::Info);
  }
}

}  // namespace quorvil::app
