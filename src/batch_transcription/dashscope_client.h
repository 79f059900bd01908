// The DashScope file transcription client: one audio file reachable at a public web address
// is transcribed by the service's asynchronous Paraformer task (submit, query until it ends,
// download the transcription document), and the document's first channel becomes the
// transcript. It uploads nothing: a local file is refused with a message asking for a web
// address.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/net/http_client.h"
#include "core/runtime.h"

namespace quorvil::batch_transcription {

inline constexpr std::string_view kDashScopeBaseUrl = "https://dashscope.aliyuncs.com";
inline constexpr std::string_view kDashScopeModel = "paraformer-v2";
inline constexpr std::string_view kDashScopeSubmitPath = "/api/v1/services/audio/asr/transcription";
inline constexpr std::string_view kDashScopeTaskPath = "/api/v1/tasks";
inline constexpr int kDashScopeMaxQueries = 120;
inline constexpr std::chrono::seconds kDashScopeRequestLimit{300};
inline constexpr std::string_view kDashScopeLocalFileRefused =
    "DashScope Paraformer API requires a publicly accessible URL. Local file uploads are not supported. Please upload "
    "the file to cloud storage (e.g., OSS) and provide the URL.";

struct AsrError {
  enum class Kind { InvalidAudio, Api, Authentication, UnsupportedFormat, Transcription, Network, Timeout, InvalidConfig, Other };
  Kind kind = Kind::Other;
  std::string text;

  // "Invalid audio: {}", "API error: {}", ..., "Request timed out".
  std::string display() const;
  friend bool operator==(const AsrError&, const AsrError&) = default;
};

struct AsrSegment {
  std::string text;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::optional<std::string> speaker;  // the service's documents carry none

  friend bool operator==(const AsrSegment&, const AsrSegment&) = default;
};

struct AsrTranscript {
  std::string text;
  std::string language;
  std::vector<AsrSegment> segments;
  std::uint64_t duration_ms = 0;

  friend bool operator==(const AsrTranscript&, const AsrTranscript&) = default;
};

struct DashScopeOptions {
  std::string api_key;  // as configured, not trimmed
  std::string base_url = std::string(kDashScopeBaseUrl);
  // Comma-separated language hints; the result's language is this text as written.
  std::optional<std::string> language;
  std::chrono::milliseconds query_pause{1000};  // before every status query but the first
};

class DashScopeClient {
 public:
  // Its own HTTP client: 300 seconds per request, no separate connection limit.
  static core::Result<std::shared_ptr<DashScopeClient>> create(DashScopeOptions options);

  // Several calls may run at the same time; a failed call leaves the client usable and the
  // remote task alone.
  core::Task<std::expected<AsrTranscript, AsrError>> transcribe(std::string source) const;

 private:
  DashScopeClient(DashScopeOptions options, std::shared_ptr<core::net::HttpClient> http)
      : m_options(std::move(options)), m_http(std::move(http)) {}

  DashScopeOptions m_options;
  std::shared_ptr<core::net::HttpClient> m_http;
};

// The language hints of a setting: split at every comma, each piece trimmed, empty pieces kept.
std::vector<std::string> dashscope_language_hints(std::string_view setting);

}  // namespace quorvil::batch_transcription
