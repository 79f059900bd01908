/*
 * Fills the optional parts of the settings record at start-up and then builds the runtime record
 * from it. Both migrations do nothing when their part is already set; otherwise they store the new
 * value in memory, stamp it and save under the settings lock, and a failed save is printed, not
 * returned. The runtime record is a snapshot, so a migration that runs after it was built does not
 * reach it.
 */
#include "settings/settings_migrations.h"

#include <cstdio>
#include <fmt/format.h>

#include "core/text.h"
#include "settings/api_keys_file.h"

namespace quorvil::settings {
namespace {

// Matching is exact, so "Deepgram" with a capital falls through to the last line, the same answer
// as a missing key. Several older spellings fold into one provider, and nothing is reported for an
// unknown one.
AsrProvider legacy_provider(const std::optional<std::string>& text) {
  if (!text) return AsrProvider::Elevenlabs;
  const auto& v = *text;
  if (v == "deepgram") return AsrProvider::Deepgram;
  if (v == "openai" || v == "openai-gpt-4o-transcribe" || v == "openai-gpt-4o-mini-transcribe") return AsrProvider::Openai;
  if (v == "volcengine") return AsrProvider::Volcengine;
  if (v == "alicloud") return AsrProvider::Alicloud;
  if (v == "speechmatics" || v == "speechmatics-realtime") return AsrProvider::SpeechmaticsRealtime;
  return AsrProvider::Elevenlabs;
}

// Unlike the provider, the mode is trimmed and lowered first: " Batch " gives Batch. A missing or
// unknown mode gives RealtimeBatch.
CloudSttMode legacy_mode(const std::optional<std::string>& text) {
  if (!text) return CloudSttMode::RealtimeBatch;
  auto normalized = core::to_lower_ascii(core::trim(*text));
  if (normalized == "batch") return CloudSttMode::Batch;
  if (normalized == "realtime") return CloudSttMode::Realtime;
  return CloudSttMode::RealtimeBatch;
}

}  // namespace

AsrTranscriptionSettings asr_settings_from_key_file(const core::TomlDocument* document, const AsrTranscriptionSettings& defaults) {
  if (!document) return defaults;
  AsrTranscriptionSettings s;
  s.provider = legacy_provider(document->get_string({"asr", "provider"}));
  // Two optionals are compared, so a missing key differs from "cost" and gives Quality, as does
  // any other text.
  s.tier = document->get_string({"asr", "tier"}) == std::optional<std::string>("cost") ? AsrTier::Cost : AsrTier::Quality;
  s.cloud_stt_mode = legacy_mode(document->get_string({"asr", "cloud_stt_mode"}));
  auto primary = document->get_string({"asr", "primary_language"});
  // The empty failure puts a missing key on the same path as an unknown code; both end as Auto on
  // the next line and the message is not used.
  auto language = primary ? parse_asr_language(*primary) : core::Result<AsrLanguage>(core::fail(""));
  s.primary_language = language ? *language : AsrLanguage::Auto;
  // The fallback language and the dual call are not read from the key file; they are fixed here
  // whatever it holds.
  s.fallback_language = AsrLanguage::En;
  s.dual_call_enabled = true;
  s.combine_input_output_stream = document->get_bool({"asr", "combine_input_output_stream"}).value_or(false);
  s.use_velterand_server = document->get_bool({"asr", "elevenlabs", "use_velterand_server"}).value_or(false);
  // Without the switch the program's own capture records, as with no key file: the screen
  // recorder is not shipped, so reading a missing key as "use it" would leave every key file
  // that never named it with a recording that cannot start.
  s.use_custom_audio_capture =
      document->get_bool({"asr", "use_custom_audio_capture"}).value_or(defaults.use_custom_audio_capture);
  // A key file without this number gives 10.0, not the 0 a default-built record holds.
  s.audio_chunk_duration = document->get_number({"asr", "audio_chunk_duration"}).value_or(10.0);
  return s;
}

void migrate_asr_settings(SettingsState& state, const AsrTranscriptionSettings& defaults,
                          const std::filesystem::path& key_file) {
  {
    // This block ends the lock before the file is read, so others need not wait for the disk. The
    // lock is taken again below, and a std::mutex must not be locked twice by one thread.
    std::lock_guard lock(state.mutex());
    if (state.locked_settings().asr_transcription) return;
  }
  auto read = read_api_keys_document(key_file);
  // A failed read and a read without a document both give null, which selects the defaults. The
  // pointer reaches into `read`, which must stay alive until the conversion is done.
  const core::TomlDocument* document = read && *read ? &**read : nullptr;
  auto migrated = asr_settings_from_key_file(document, defaults);
  std::lock_guard lock(state.mutex());
  auto& settings = state.locked_settings();
  // The value becomes current before the save, the reverse of update_settings, so this run uses it
  // even if the file cannot be written.
  settings.asr_transcription = migrated;
  settings.updated_at = settings_timestamp_now();
  if (auto saved = state.save_locked(settings); !saved) {
    fmt::print(stderr, "[asr_migration] failed to persist migrated settings to config.json: {}\n",
               saved.error().message);
  }
}

// No file is read to find the value, so check, change and save share a single hold of the lock.
void migrate_auth_runtime_config(SettingsState& state, bool dev_mode) {
  std::lock_guard lock(state.mutex());
  auto& settings = state.locked_settings();
  if (settings.auth_runtime_config) return;
  settings.auth_runtime_config = dev_mode ? AuthRuntimeConfig{RoutingMode::LocalDirect, CredentialSource::ConfigToken}
                                          : AuthRuntimeConfig{RoutingMode::VelterandServer,
                                                              CredentialSource::DesktopLoginToken};
  settings.updated_at = settings_timestamp_now();
  if (auto saved = state.save_locked(settings); !saved) {
    fmt::print(stderr, "[auth_migration] failed to persist default auth_runtime_config to config.json: {}\n",
               saved.error().message);
  }
}

RuntimeConfig build_runtime_config(SettingsState& state, bool override_global_config) {
  std::lock_guard lock(state.mutex());
  const auto& settings = state.locked_settings();
  // Without speech settings this takes the plain struct defaults, where use_custom_audio_capture
  // is false; effective_asr_settings falls back to true instead.
  return RuntimeConfig{settings.language, settings.asr_transcription.value_or(AsrTranscriptionSettings{}),
                       override_global_config};
}

}  // namespace quorvil::settings
