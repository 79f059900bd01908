// How a recording reaches the realtime service: the user's own provider key, or a temporary
// token the product server issues against the signed-in account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "capture/audio_pipeline_error.h"

namespace quorvil::live_transcription {

inline constexpr const char* kDefaultRealtimeAddress = "wss://api.elevenlabs.io/v1/speech-to-text/realtime";

struct DirectKeyConfig {
  std::string provider_key;
  std::string websocket_address = kDefaultRealtimeAddress;
  std::string model = "scribe_v2_realtime";
};

struct ServerTokenConfig {
  std::string server_base;
  std::string account_token;
  std::string websocket_address = kDefaultRealtimeAddress;
  std::string model = "scribe_v2_realtime";
};

using LiveAsrConfig = std::variant<DirectKeyConfig, ServerTokenConfig>;

// What the product server granted.
struct TemporaryToken {
  std::string token;
  std::optional<std::int64_t> reservation;  // only ids above 0
  std::uint32_t reserved_seconds = 0;
};

// "{base without trailing slashes}/api/elevenlabs/token"
std::string token_request_address(std::string_view server_base);
// {"model_name": model}
std::string token_request_body(std::string_view model);
// Reads the reply of the token request, whatever its status.
capture::PipelineResult<TemporaryToken> read_token_reply(long status, std::string_view body);

// Quota texts of the product server and of its upstream.
bool is_quota_exhausted_error(std::string_view text);

// Control characters other than TAB would break the request header.
bool key_has_control_character(std::string_view key);

}  // namespace quorvil::live_transcription
