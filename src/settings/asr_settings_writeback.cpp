#include "settings/asr_settings_writeback.h"

#include "core/log.h"
#include "core/text.h"
#include "settings/api_keys_config.h"
#include "settings/api_keys_file.h"

namespace quorvil::settings {
namespace {

constexpr std::string_view kTarget = "quorvil::app::asr_settings_writeback";

constexpr std::string_view kOpenaiRealtimeUrl = "wss://api.openai.com/v1/realtime?model=gpt-4o-realtime-preview";
constexpr std::string_view kOpenaiTranscriptionsUrl = "https://api.openai.com/v1/audio/transcriptions";
constexpr std::string_view kDashscopeQualityUrl =
    "wss://dashscope.aliyuncs.com/api-ws/v1/realtime?model=qwen3-asr-flash-realtime-2026-02-10";
constexpr std::string_view kDashscopeCostUrl = "wss://dashscope.aliyuncs.com/api-ws/v1/inference";
constexpr std::string_view kVolcengineQualityUrl = "wss://openspeech.bytedance.com/api/v3/sauc/bigmodel";
constexpr std::string_view kVolcengineCostUrl = "wss://openspeech.bytedance.com/api/v2/asr";
constexpr std::string_view kVolcengineWorkflow = "audio_in,resample,partition,vad,fe,decode,nlu_punctuate";

constexpr std::string_view kLegacyAsrKeys[] = {"provider",         "tier",
                                               "cloud_realtime_only", "cloud_stt_mode",
                                               "audio_chunk_duration", "combine_input_output_stream",
                                               "use_custom_audio_capture", "primary_language"};

std::string_view sub_table_of(AsrProvider provider) {
  switch (provider) {
    case AsrProvider::Openai: return "openai";
    case AsrProvider::SpeechmaticsRealtime: return "speechmatics_realtime";
    case AsrProvider::Deepgram: return "deepgram";
    case AsrProvider::Alicloud: return "alicloud";
    case AsrProvider::Volcengine: return "volcengine";
    case AsrProvider::Elevenlabs: return "elevenlabs";
  }
  return "elevenlabs";
}

// A string that is not empty once trimmed, trimmed.
std::optional<std::string> usable(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto trimmed = core::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

void sync_provider_defaults(core::TomlDocument& document, const AsrTranscriptionSettings& settings,
                            core::TomlDocument::Existing existing) {
  const bool quality = settings.tier == AsrTier::Quality;
  auto pick = [&](std::string_view for_quality, std::string_view for_cost) { return quality ? for_quality : for_cost; };

  document.ensure_table({"asr"});
  for (auto key : kLegacyAsrKeys) document.remove({"asr"}, key);

  core::TomlPath provider = {"asr", std::string(sub_table_of(settings.provider))};
  document.ensure_table(provider);
  switch (settings.provider) {
    case AsrProvider::Openai:
      document.set_string(provider, "language", to_string(settings.primary_language), core::TomlDocument::Existing::Replace);
      document.set_string(provider, "realtime_model", pick("gpt-4o-transcribe", "gpt-4o-mini-transcribe"), existing);
      document.set_string(provider, "realtime_ws_url", kOpenaiRealtimeUrl, existing);
      document.set_string(provider, "transcriptions_url", kOpenaiTranscriptionsUrl, existing);
      break;
    case AsrProvider::SpeechmaticsRealtime:
      document.set_string(provider, "operating_point", pick("enhanced", "standard"), existing);
      break;
    case AsrProvider::Deepgram:
      document.set_string(provider, "model", pick("nova-3", "nova-2"), existing);
      break;
    case AsrProvider::Alicloud:
      document.set_string(provider, "model", pick("qwen3-asr-flash-realtime-2026-02-10", "paraformer-realtime-v2"),
                          existing);
      document.set_string(provider, "ws_url", pick(kDashscopeQualityUrl, kDashscopeCostUrl), existing);
      break;
    case AsrProvider::Volcengine:
      if (quality) {
        document.set_string(provider, "model", "bigmodel", existing);
      } else if (existing == core::TomlDocument::Existing::Replace) {
        document.remove(provider, "model");
      }
      document.set_string(provider, "workflow", kVolcengineWorkflow, existing);
      document.set_string(provider, "ws_url", pick(kVolcengineQualityUrl, kVolcengineCostUrl), existing);
      break;
    case AsrProvider::Elevenlabs:
      document.set_string(provider, "model", "scribe_v2", existing);
      document.remove(provider, "use_velterand_server");
      break;
  }

  auto relay_address = usable(document.get_string({"asr", "elevenlabs", "server_base_url"}));
  auto relay_token = usable(document.get_string({"asr", "elevenlabs", "user_token"}));
  ensure_opencode_table(document);
  document.set_bool({"opencode"}, "use_velterand_server", settings.use_velterand_server);
  if (settings.use_velterand_server) {
    for (auto& [key, value] : {std::pair{"server_base_url", relay_address}, std::pair{"user_token", relay_token}}) {
      if (value && !usable(document.get_string({"opencode", key}))) document.set_string({"opencode"}, key, *value);
    }
  }
}

core::Status synchronize_key_file(const std::filesystem::path& path, const AsrTranscriptionSettings& settings,
                                  core::TomlDocument::Existing existing) {
  auto read = QV_TRY(read_api_keys_document(path));
  core::TomlDocument document = read ? std::move(*read) : core::TomlDocument::empty();
  sync_provider_defaults(document, settings, existing);
  return write_api_keys_toml(path, document.text());
}

core::Status apply_asr_transcription_settings(const AsrTranscriptionSettings& settings, ConfigWrapper& config,
                                              SettingsState& state) {
  const bool dev_mode = dev_mode_enabled();
  std::lock_guard config_lock(config.mutex());
  const auto previous = config.locked_config().asr_transcription;
  if (settings.dual_call_enabled && settings.primary_language == settings.fallback_language) {
    return core::fail(std::string(kDualCallSameLanguage));
  }
  {
    std::lock_guard settings_lock(state.mutex());
    Settings next = state.locked_settings();
    next.asr_transcription = settings;
    next.updated_at = settings_timestamp_now();
    QV_TRY(state.save_locked(next));
    state.locked_settings() = std::move(next);
  }
  config.locked_config().asr_transcription = settings;
  if (!dev_mode) return core::ok();
  const bool changed = settings.provider != previous.provider || settings.tier != previous.tier;
  const auto defaults = changed ? core::TomlDocument::Existing::Replace : core::TomlDocument::Existing::Keep;
  if (!synchronize_key_file(api_keys_toml_path(), settings, defaults)) core::log::warn(kTarget, kProviderSyncWarning);
  return core::ok();
}

}  // namespace quorvil::settings
