// The whole-meeting speech service: one audio file sent to the vendor's batch speech-to-text
// API, directly with the user's key or through the product server (an upload address from
// "/api/upload-url", then "/api/transcribe" with the bearer token), answered with the
// service's timed items and the detected language.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capture/audio_pipeline_error.h"
#include "core/json.h"
#include "core/net/http_client.h"
#include "core/runtime.h"
#include "account/server_credentials.h"
#include "settings/api_keys_config.h"

namespace quorvil::batch_transcription {

inline constexpr std::string_view kDefaultBatchUrl = "https://api.elevenlabs.io/v1/speech-to-text";
inline constexpr std::string_view kBatchModel = "scribe_v2";
inline constexpr std::string_view kBatchRoutedNeedsCredentials = "server-routed batch ASR requires resolved credentials";

struct DirectBatchAuth {
  std::string api_key;
  std::string batch_url;  // the vendor's endpoint when the key file names none
};
struct RoutedBatchAuth {
  account::ServerCredentials credentials;
};
using BatchAsrAuth = std::variant<DirectBatchAuth, RoutedBatchAuth>;

// `use_server` is useVelterandServer of the effective speech settings.
core::Result<BatchAsrAuth> resolve_batch_asr_auth(bool use_server, const settings::ElevenlabsConfig& elevenlabs,
                                                  const std::optional<account::ServerCredentials>& credentials);

struct BatchUpload {
  // The audio: a file on disk, or bytes held in memory when set.
  std::filesystem::path file;
  std::shared_ptr<const std::string> bytes;
  std::string upload_name;
  std::string mime_type;
  std::string language;  // empty: the service detects it
  std::vector<std::string> keyterms;
};

struct BatchAnswer {
  core::Json items = core::Json::array();  // the answer's "words"
  std::string language;
};

using core::net::describe_http_error;

// 402, or 403 whose text speaks of a quota: AsrInsufficientCredit; another 4xx: AsrPermanent;
// any other failure: AsrTransport.
core::Task<capture::PipelineResult<BatchAnswer>> transcribe_audio_file(core::net::HttpClient& client,
                                                                       const BatchAsrAuth& auth, BatchUpload upload);

}  // namespace quorvil::batch_transcription
