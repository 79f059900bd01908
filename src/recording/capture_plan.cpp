#include "recording/capture_plan.h"

#include "app/api_keys_config.h"
#include "app/settings_state.h"
#include "core/ids.h"
#include "recording/server_credentials.h"
#include "sessions/account_scope.h"
#include "sessions/session_manager.h"
#include "sessions/storage_root.h"

namespace quorvil::recording {
namespace {

capture::AsrMode asr_mode_of(app::CloudSttMode mode) {
  switch (mode) {
    case app::CloudSttMode::Batch: return capture::AsrMode::Batch;
    case app::CloudSttMode::Realtime: return capture::AsrMode::Realtime;
    case app::CloudSttMode::RealtimeBatch: break;
  }
  return capture::AsrMode::RealtimeBatch;
}

capture::CaptureSource capture_source_of(app::CaptureSource source) {
  switch (source) {
    case app::CaptureSource::System: return capture::CaptureSource::System;
    case app::CaptureSource::Microphone: return capture::CaptureSource::Microphone;
    case app::CaptureSource::Mix: break;
  }
  return capture::CaptureSource::Mix;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

core::Result<live_transcription::LiveAsrConfig> live_config(bool server_routed, const app::ElevenlabsConfig& section,
                                                            const std::optional<ServerCredentials>& credentials) {
  std::string address = trimmed(section.ws_url);
  if (address.empty()) address = live_transcription::kDefaultRealtimeAddress;
  std::string model = trimmed(section.model);
  if (model.empty() || model == "scribe_v2") model = "scribe_v2_realtime";
  if (!server_routed) {
    std::string key = trimmed(section.api_key);
    if (key.empty()) {
      return core::fail("ElevenLabs API key not found. Set [asr.elevenlabs].api_key or enable Use Velterand Server");
    }
    return live_transcription::DirectKeyConfig{key, address, model};
  }
  if (!credentials) return core::fail("server-routed live ASR requires resolved credentials");
  return live_transcription::ServerTokenConfig{credentials->server_base, credentials->token, address, model};
}

std::optional<capture::CaptureRun> capture_run_for(const sessions::StorageRoot& root, const std::string& session_id,
                                                   std::uint64_t generation) {
  auto scope = sessions::active_account_scope();
  if (!scope) return std::nullopt;
  auto base = sessions::scoped_storage_root(root);
  if (!base) return std::nullopt;
  std::optional<std::uint64_t> account;
  if (*scope >= 0) account = static_cast<std::uint64_t>(*scope);
  return capture::CaptureRun{{account, session_id, generation, core::new_uuid()}, *base / session_id / "data"};
}

}  // namespace

app::AsrTranscriptionSettings effective_asr_settings(const app::AppHandle& app) {
  if (!app.states) return {};
  if (auto config = app.states->try_state<app::ConfigWrapper>()) return config->copy().asr_transcription;
  if (auto state = app.states->try_state<app::SettingsState>()) {
    std::lock_guard lock(state->mutex());
    return state->locked_settings().asr_transcription.value_or(app::AsrTranscriptionSettings{});
  }
  return {};
}

core::Task<core::Result<CapturePlan>> prepare_capture_plan(app::AppHandle app, std::string session_id,
                                                           std::uint64_t generation) {
  app::Settings settings;
  if (auto state = app.states->try_state<app::SettingsState>()) {
    std::lock_guard lock(state->mutex());
    settings = state->locked_settings();
  }
  const app::AsrTranscriptionSettings asr = effective_asr_settings(app);
  const app::ApiKeysConfig keys = app::config_or_default(app::load_api_keys_config());

  CapturePlan plan;
  plan.config = capture::default_audio_pipeline_config();
  plan.config.mode = asr_mode_of(asr.cloud_stt_mode);
  plan.config.capture_source = capture_source_of(settings.capture_source);
  plan.config.observe_meeting_speakers = settings.automatic_speaker_names;
  // An empty language lets the service detect it.
  plan.config.language = "";
  plan.asr_mode = std::string(app::to_string(asr.cloud_stt_mode));
  plan.capture_source = std::string(app::to_string(settings.capture_source));

  std::optional<ServerCredentials> credentials;
  if (asr.use_velterand_server) {
    auto resolved = resolve_server_credentials(app);
    if (!resolved) co_return core::fail("Credential resolution failed: " + resolved.error().message);
    credentials = std::move(*resolved);
  }
  if (plan.config.mode != capture::AsrMode::Batch) {
    auto live = live_config(asr.use_velterand_server, keys.asr.elevenlabs, credentials);
    if (!live) co_return std::unexpected(live.error());
    plan.live = std::move(*live);
  }
  if (auto manager = app.states->try_state<sessions::SessionManagerState>()) {
    plan.run = capture_run_for(manager->manager->store(), session_id, generation);
  }
  co_return plan;
}

}  // namespace quorvil::recording
