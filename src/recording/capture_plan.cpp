#include "recording/capture_plan.h"

#include "batch_transcription/batch_stt_client.h"
#include "recording/recording_preparations.h"
#include "account/server_credentials.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"

namespace quorvil::recording {
namespace {

capture::AsrMode asr_mode_of(settings::CloudSttMode mode) {
  switch (mode) {
    case settings::CloudSttMode::Batch: return capture::AsrMode::Batch;
    case settings::CloudSttMode::Realtime: return capture::AsrMode::Realtime;
    case settings::CloudSttMode::RealtimeBatch: break;
  }
  return capture::AsrMode::RealtimeBatch;
}

capture::CaptureSource capture_source_of(settings::CaptureSource source) {
  switch (source) {
    case settings::CaptureSource::System: return capture::CaptureSource::System;
    case settings::CaptureSource::Microphone: return capture::CaptureSource::Microphone;
    case settings::CaptureSource::Mix: break;
  }
  return capture::CaptureSource::Mix;
}

}  // namespace

core::Task<core::Result<CapturePlan>> prepare_capture_plan(host::AppHandle app, std::string session_id,
                                                           std::uint64_t generation) {
  settings::Settings settings;
  if (auto state = app.states->try_state<settings::SettingsState>()) {
    std::lock_guard lock(state->mutex());
    settings = state->locked_settings();
  }
  const settings::AsrTranscriptionSettings asr = settings::effective_asr_settings(app);
  const settings::ApiKeysConfig keys = settings::config_or_default(settings::load_api_keys_config());

  CapturePlan plan;
  plan.config = recording::default_capture_pipeline_config();
  plan.config.mode = asr_mode_of(asr.cloud_stt_mode);
  plan.config.capture_source = capture_source_of(settings.capture_source);
  plan.config.observe_meeting_speakers = settings.automatic_speaker_names;
  plan.asr_mode = std::string(settings::to_string(asr.cloud_stt_mode));
  plan.capture_source = std::string(settings::to_string(settings.capture_source));

  std::optional<account::ServerCredentials> credentials;
  if (asr.use_velterand_server) {
    auto resolved = account::resolve_server_credentials(app);
    if (!resolved) co_return core::fail("Credential resolution failed: " + resolved.error().message);
    credentials = std::move(*resolved);
  }
  if (plan.config.mode != capture::AsrMode::Batch) {
    plan.live = QV_CO_TRY(recording::resolve_live_asr_connection(asr.use_velterand_server, keys.asr.elevenlabs, credentials));
  }
  // The whole-meeting transcription at the finish must be able to reach its service too.
  if (plan.config.mode != capture::AsrMode::Realtime) {
    QV_CO_TRY(batch_transcription::resolve_batch_asr_auth(asr.use_velterand_server, keys.asr.elevenlabs, credentials));
  }
  // An empty language lets the service detect it.
  if (auto manager = app.states->try_state<sessions::SessionManagerState>()) {
    const storage::StorageRoot& store = manager->manager->store();
    plan.config.language = recording::resolve_meeting_language(store, session_id, asr.primary_language);
    plan.run = recording::new_capture_identity(store, storage::active_account_scope(), session_id, generation);
    // The capture keeps its files in the meeting folder, the one the archive clock writes to.
    if (plan.run) plan.config.meeting_folder = plan.run->data_dir.parent_path();
  } else {
    plan.config.language = recording::resolve_meeting_language(session_id, asr.primary_language);
  }
  co_return plan;
}

}  // namespace quorvil::recording
