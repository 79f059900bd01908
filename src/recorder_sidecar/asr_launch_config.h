// The speech side of the screen recorder's command line: which engine it is told to use, the
// provider's arguments, the cloud speech mode and, for one ElevenLabs mode, what the recorder
// is given in its environment to fetch a token itself. Derived from the speech settings and
// the provider key file; only the ElevenLabs single-use mode reaches the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/toml_document.h"
#include "settings/settings_types.h"

namespace quorvil::recorder_sidecar {

enum class SpeechEngine { Deepgram, Volcengine, Alicloud, OpenaiQuality, OpenaiCost, Speechmatics, Elevenlabs };

std::string_view engine_name(SpeechEngine engine);
// "Batch", "Realtime", "RealtimeBatch", as the progress lines print the mode.
std::string_view mode_name(settings::CloudSttMode mode);

struct LaunchArg {
  std::string flag;
  std::string value;
  bool operator==(const LaunchArg&) const = default;
};

struct PerStreamToken {
  std::string token_url;
  std::string user_token;
  std::string model;
  bool operator==(const PerStreamToken&) const = default;
};

struct AsrLaunchConfig {
  std::vector<LaunchArg> args;
  std::optional<PerStreamToken> per_stream_token;
  std::string engine_name;
  double audio_chunk_duration = 0;
  bool realtime = false;
  settings::CloudSttMode cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
  SpeechEngine engine = SpeechEngine::Deepgram;
  settings::AsrLanguage language = settings::AsrLanguage::Auto;
};

// The default realtime endpoints; only their scheme and path are fixed.
inline constexpr std::string_view kElevenlabsRealtimeUrl = "wss://api.elevenlabs.io/v1/speech-to-text/realtime";

// The whole key file as a TOML document: "API keys file not found at: {}", "Failed to read
// api_keys.toml: {}" or "Failed to parse api_keys.toml: {}".
core::Result<core::TomlDocument> read_api_keys_toml();

// Runs on a blocking worker: the ElevenLabs single-use token is fetched here.
core::Result<AsrLaunchConfig> build_asr_launch_config(const settings::AsrTranscriptionSettings& settings,
                                                      const core::TomlDocument& key_file, bool use_velterand_server);

// True: temp-token authentication.
core::Result<bool> resolve_elevenlabs_auth(const core::TomlDocument& key_file);

std::string dashscope_default_ws_url(std::string_view model);
std::string volcengine_default_ws_url(settings::AsrTier tier);

}  // namespace quorvil::recorder_sidecar
