#include "recorder_sidecar/asr_launch_config.h"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "core/text.h"
#include "diagnostics/console_trace.h"
#include "recorder_sidecar/elevenlabs_token.h"
#include "settings/api_keys_config.h"
#include "settings/api_keys_file.h"

namespace quorvil::recorder_sidecar {
namespace {

using settings::AsrTier;
using settings::CloudSttMode;

// A text setting: a string whose trimmed value is not blank.
std::optional<std::string> text_at(const core::TomlDocument& doc, const core::TomlPath& path) {
  auto value = doc.get_string(path);
  if (!value) return std::nullopt;
  std::string_view trimmed = core::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

struct ProviderArgs {
  std::vector<LaunchArg> args;
  SpeechEngine engine = SpeechEngine::Deepgram;
  std::optional<PerStreamToken> per_stream_token;
};

core::Result<ProviderArgs> deepgram_args(const core::TomlDocument& doc, AsrTier tier) {
  auto key = text_at(doc, {"asr", "deepgram", "api_key"});
  if (!key) key = text_at(doc, {"opencode", "deepgram"});
  if (!key) key = text_at(doc, {"deepgram", "api_key"});
  if (!key) return core::fail("Deepgram API key not found. Set [asr.deepgram].api_key or [opencode].deepgram in api_keys.toml");
  auto model = text_at(doc, {"asr", "deepgram", "model"}).value_or(tier == AsrTier::Quality ? "nova-3" : "nova-2");
  const bool diarize = doc.get_bool({"asr", "deepgram", "diarize"}).value_or(false);
  return ProviderArgs{{{"--deepgram-api-key", *key}, {"--deepgram-model", model}, {"--deepgram-diarize", diarize ? "true" : "false"}},
                      SpeechEngine::Deepgram,
                      std::nullopt};
}

core::Result<ProviderArgs> openai_args(const core::TomlDocument& doc, AsrTier tier) {
  auto key = text_at(doc, {"asr", "openai", "api_key"});
  if (!key) key = text_at(doc, {"asr", "openai_gpt_4o_mini_transcribe", "api_key"});
  if (!key) key = text_at(doc, {"asr", "openai_gpt_4o_transcribe", "api_key"});
  if (!key) return core::fail("OpenAI API key not found. Set [asr.openai].api_key in api_keys.toml");
  const bool quality = tier == AsrTier::Quality;
  auto model = text_at(doc, {"asr", "openai", "realtime_model"}).value_or(quality ? "gpt-4o-transcribe" : "gpt-4o-mini-transcribe");
  ProviderArgs out{{{"--openai-api-key", *key}, {"--openai-realtime-model", model}},
                   quality ? SpeechEngine::OpenaiQuality : SpeechEngine::OpenaiCost,
                   std::nullopt};
  constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kOptional{{
      {"language", "--openai-language"},
      {"prompt", "--openai-prompt"},
      {"realtime_ws_url", "--openai-realtime-ws-url"},
      {"transcriptions_url", "--openai-transcriptions-url"},
  }};
  for (const auto& [key_name, flag] : kOptional) {
    if (auto value = text_at(doc, {"asr", "openai", std::string(key_name)})) out.args.push_back({std::string(flag), *value});
  }
  return out;
}

core::Result<ProviderArgs> volcengine_args(const core::TomlDocument& doc, AsrTier tier) {
  auto key = text_at(doc, {"asr", "volcengine", "api_key"});
  if (!key) return core::fail("Volcengine API key not found. Set [asr.volcengine].api_key in api_keys.toml");
  auto app_id = text_at(doc, {"asr", "volcengine", "app_id"});
  if (!app_id) return core::fail("Volcengine app_id not found. Set [asr.volcengine].app_id in api_keys.toml");
  auto model = text_at(doc, {"asr", "volcengine", "model"});
  if (!model && tier == AsrTier::Quality) model = "bigmodel";
  auto ws_url = text_at(doc, {"asr", "volcengine", "ws_url"}).value_or(volcengine_default_ws_url(tier));
  const bool bigmodel = (model && core::to_lower_ascii(*model) == "bigmodel") ||
                        core::to_lower_ascii(ws_url).find("/bigmodel") != std::string::npos;
  auto cluster = text_at(doc, {"asr", "volcengine", "cluster"});
  if (!cluster && !bigmodel) {
    return core::fail("Volcengine cluster not found. Set [asr.volcengine].cluster for non-bigmodel mode in api_keys.toml");
  }
  auto workflow = text_at(doc, {"asr", "volcengine", "workflow"}).value_or("audio_in,resample,partition,vad,fe,decode,nlu_punctuate");
  ProviderArgs out{{{"--volcengine-api-key", *key}, {"--volcengine-app-id", *app_id}}, SpeechEngine::Volcengine, std::nullopt};
  if (model) out.args.push_back({"--volcengine-model", *model});
  if (cluster) out.args.push_back({"--volcengine-cluster", *cluster});
  out.args.push_back({"--volcengine-workflow", workflow});
  out.args.push_back({"--volcengine-ws-url", ws_url});
  return out;
}

core::Result<ProviderArgs> alicloud_args(const core::TomlDocument& doc, AsrTier tier) {
  auto key = text_at(doc, {"asr", "alicloud", "api_key"});
  if (!key) return core::fail("AliCloud API key not found. Set [asr.alicloud].api_key in api_keys.toml");
  auto model = text_at(doc, {"asr", "alicloud", "model"})
                   .value_or(tier == AsrTier::Quality ? "qwen3-asr-flash-realtime-2026-02-10" : "paraformer-realtime-v2");
  auto ws_url = text_at(doc, {"asr", "alicloud", "ws_url"}).value_or(dashscope_default_ws_url(model));
  return ProviderArgs{{{"--alicloud-api-key", *key}, {"--alicloud-model", model}, {"--alicloud-ws-url", ws_url}},
                      SpeechEngine::Alicloud,
                      std::nullopt};
}

core::Result<ProviderArgs> speechmatics_args(const core::TomlDocument& doc, AsrTier tier) {
  const core::TomlPath table{"asr", "speechmatics_realtime"};
  auto at = [&table](std::string key) {
    core::TomlPath path = table;
    path.push_back(std::move(key));
    return path;
  };
  auto key = text_at(doc, at("api_key"));
  if (!key) return core::fail("Speechmatics API key not found. Set [asr.speechmatics_realtime].api_key in api_keys.toml");
  ProviderArgs out{{{"--speechmatics-api-key", *key}}, SpeechEngine::Speechmatics, std::nullopt};
  out.args.push_back({"--speechmatics-operating-point",
                      text_at(doc, at("operating_point")).value_or(tier == AsrTier::Quality ? "enhanced" : "standard")});
  for (const auto& [key_name, flag] : {std::pair{"ws_url", "--speechmatics-ws-url"}, std::pair{"region", "--speechmatics-region"},
                                       std::pair{"language", "--speechmatics-language"}}) {
    if (auto value = text_at(doc, at(key_name))) out.args.push_back({flag, *value});
  }
  const bool partials = doc.get_bool(at("enable_partials")).value_or(true);
  out.args.push_back({"--speechmatics-enable-partials", partials ? "true" : "false"});
  if (auto delay = doc.get_number(at("max_delay"))) out.args.push_back({"--speechmatics-max-delay", fmt::format("{}", *delay)});
  if (auto value = text_at(doc, at("diarization"))) out.args.push_back({"--speechmatics-diarization", *value});
  return out;
}

core::Result<ProviderArgs> elevenlabs_args(const core::TomlDocument& doc) {
  auto at = [](std::string key) { return core::TomlPath{"asr", "elevenlabs", std::move(key)}; };
  const bool temp_token = QV_TRY(resolve_elevenlabs_auth(doc));
  const auto model_setting = text_at(doc, at("model"));
  ProviderArgs out{{}, SpeechEngine::Elevenlabs, std::nullopt};
  if (!temp_token) {
    auto key = text_at(doc, at("api_key"));
    if (!key) {
      return core::fail(
          "ElevenLabs API key not found. Set [asr.elevenlabs].api_key or auth = \"temp_token\" with server_base_url and user_token");
    }
    diagnostics::trace_line("[ASR] ElevenLabs auth=api_key: using [asr.elevenlabs].api_key (long-lived xi-api-key path)");
    out.args.push_back({"--elevenlabs-api-key", *key});
    if (auto ws = text_at(doc, at("ws_url"))) out.args.push_back({"--elevenlabs-ws-url", *ws});
    if (model_setting) out.args.push_back({"--elevenlabs-model", *model_setting});
    return out;
  }
  const bool per_stream = doc.get_bool(at("fetch_temp_token_per_stream")).value_or(false);
  const std::string_view what = per_stream ? "ElevenLabs per-stream temp token" : "ElevenLabs temp token";
  auto server = text_at(doc, at("server_base_url"));
  if (!server) return core::fail(fmt::format("{}: set [asr.elevenlabs].server_base_url (velterand-server URL)", what));
  auto user_token = text_at(doc, at("user_token"));
  if (!user_token) return core::fail(fmt::format("{}: set [asr.elevenlabs].user_token (new-api user token)", what));
  const std::string model = model_setting.value_or("scribe_v2_realtime");
  const std::string base = text_at(doc, at("ws_url")).value_or(std::string(kElevenlabsRealtimeUrl));
  if (!per_stream) {
    auto token = QV_TRY(fetch_elevenlabs_single_use_token(*server, *user_token, model));
    auto url = QV_TRY(append_token_query(base, token));
    diagnostics::trace_line(fmt::format(
        "[ASR] ElevenLabs auth=temp_token: ws_base={} ws_url_has_token_query={} cloud_stt_mode will be realtime-only if was realtime+batch",
        base, has_token_query(url) ? "true" : "false"));
    out.args.push_back({"--elevenlabs-ws-url", url});
    out.args.push_back({"--elevenlabs-api-key", token});
  } else {
    const std::string token_url = token_endpoint(*server);
    auto ws_base = QV_TRY(per_stream_ws_base(base));
    out.per_stream_token = PerStreamToken{token_url, *user_token, model};
    diagnostics::trace_line(fmt::format(
        "[ASR] ElevenLabs fetch_temp_token_per_stream=true: ws_base={} (no ?token= at startup); sidecar must POST {} before each "
        "realtime WS (JSON token + model_name)",
        ws_base, token_url));
    out.args.push_back({"--elevenlabs-ws-url", ws_base});
    out.args.push_back({"--elevenlabs-api-key", "velterand-per-stream-token"});
  }
  if (model_setting) out.args.push_back({"--elevenlabs-model", *model_setting});
  return out;
}

core::Result<ProviderArgs> provider_args(const settings::AsrTranscriptionSettings& s, const core::TomlDocument& doc) {
  switch (s.provider) {
    case settings::AsrProvider::Deepgram: return deepgram_args(doc, s.tier);
    case settings::AsrProvider::Openai: return openai_args(doc, s.tier);
    case settings::AsrProvider::Volcengine: return volcengine_args(doc, s.tier);
    case settings::AsrProvider::Alicloud: return alicloud_args(doc, s.tier);
    case settings::AsrProvider::SpeechmaticsRealtime: return speechmatics_args(doc, s.tier);
    case settings::AsrProvider::Elevenlabs: break;
  }
  return elevenlabs_args(doc);
}

}  // namespace

std::string_view engine_name(SpeechEngine engine) {
  switch (engine) {
    case SpeechEngine::Deepgram: return "deepgram";
    case SpeechEngine::Volcengine: return "volcengine";
    case SpeechEngine::Alicloud: return "alicloud";
    case SpeechEngine::OpenaiQuality: return "openai-gpt-4o-transcribe";
    case SpeechEngine::OpenaiCost: return "openai-gpt-4o-mini-transcribe";
    case SpeechEngine::Speechmatics: return "speechmatics-realtime";
    case SpeechEngine::Elevenlabs: break;
  }
  return "elevenlabs";
}

std::string_view mode_name(settings::CloudSttMode mode) {
  switch (mode) {
    case CloudSttMode::Batch: return "Batch";
    case CloudSttMode::Realtime: return "Realtime";
    case CloudSttMode::RealtimeBatch: break;
  }
  return "RealtimeBatch";
}

core::Result<core::TomlDocument> read_api_keys_toml() {
  const auto path = settings::api_keys_toml_path();
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(path, ec)) return core::fail(fmt::format("API keys file not found at: {}", path.string()));
  auto text = settings::read_key_file(path);
  if (!text) return core::fail("Failed to read api_keys.toml: " + text.error().message);
  auto doc = core::TomlDocument::parse(std::move(*text));
  if (!doc) return core::fail("Failed to parse api_keys.toml: " + doc.error().message);
  return std::move(*doc);
}

core::Result<bool> resolve_elevenlabs_auth(const core::TomlDocument& doc) {
  if (auto auth = text_at(doc, {"asr", "elevenlabs", "auth"})) {
    const std::string lowered = core::to_lower_ascii(*auth);
    if (lowered == "api_key") return false;
    if (lowered == "temp_token" || lowered == "single_use") return true;
    return core::fail(fmt::format("Invalid [asr.elevenlabs].auth '{}'. Use 'api_key' or 'temp_token'.", lowered));
  }
  return doc.get_bool({"asr", "elevenlabs", "use_temp_token"}).value_or(false);
}

core::Result<AsrLaunchConfig> build_asr_launch_config(const settings::AsrTranscriptionSettings& settings,
                                                      const core::TomlDocument& key_file, bool use_velterand_server) {
  bool temp_token = false;
  if (settings.provider == settings::AsrProvider::Elevenlabs) {
    temp_token = use_velterand_server || QV_TRY(resolve_elevenlabs_auth(key_file));
  }
  auto provider = QV_TRY(provider_args(settings, key_file));
  CloudSttMode mode = settings.cloud_stt_mode;
  if (temp_token && mode == CloudSttMode::Batch) {
    return core::fail(
        "ElevenLabs auth=temp_token uses a single-use token; it cannot authenticate cloud batch STT. Set "
        "[asr].cloud_stt_mode to \"realtime\".");
  }
  if (temp_token && mode == CloudSttMode::RealtimeBatch) {
    diagnostics::trace_line(
        "[ASR] ElevenLabs auth=temp_token: forcing cloud_stt_mode realtime+batch -> realtime (batch not valid with single-use "
        "token)");
    mode = CloudSttMode::Realtime;
  }
  AsrLaunchConfig config;
  config.args = std::move(provider.args);
  config.per_stream_token = std::move(provider.per_stream_token);
  config.engine = provider.engine;
  config.engine_name = std::string(engine_name(provider.engine));
  config.audio_chunk_duration = settings.audio_chunk_duration;
  config.language = settings.primary_language;
  config.cloud_stt_mode = mode;
  config.realtime = mode != CloudSttMode::Batch;
  return config;
}

std::string dashscope_default_ws_url(std::string_view model) {
  const std::string trimmed(core::trim(model));
  const std::string lowered = core::to_lower_ascii(trimmed);
  if (lowered.starts_with("qwen") && lowered.find("asr") != std::string::npos && lowered.find("realtime") != std::string::npos) {
    return "wss://dashscope.aliyuncs.com/api-ws/v1/realtime?model=" + trimmed;
  }
  return "wss://dashscope.aliyuncs.com/api-ws/v1/inference";
}

std::string volcengine_default_ws_url(AsrTier tier) {
  return tier == AsrTier::Quality ? "wss://openspeech.bytedance.com/api/v3/sauc/bigmodel"
                                  : "wss://openspeech.bytedance.com/api/v2/asr";
}

}  // namespace quorvil::recorder_sidecar
