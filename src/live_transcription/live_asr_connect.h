// Opens one realtime connection: with the user's provider key in a header, or with a
// temporary token that the product server issues (and reserves usage for) in the address.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "live_transcription/asr_usage.h"
#include "live_transcription/live_asr_config.h"
#include "live_transcription/live_asr_socket.h"

namespace quorvil::live_transcription {

inline constexpr std::chrono::seconds kRealtimeConnectTimeout{8};

struct LiveAsrConnection {
  std::shared_ptr<LiveAsrSocket> socket;
  std::optional<std::int64_t> reservation;
  std::uint32_t reserved_seconds = 0;
};

struct RealtimeRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds timeout{kRealtimeConnectTimeout};
};

// The network the connect needs. The token poster sends the JSON body with the bearer token
// (3 s to connect, 8 s in all) and fails only when the request could not be made; the opener
// reports its own errors as "realtime connect timed out" or "connect: {}". The usage poster
// gives reservations back (see asr_usage.h); without one they are left to the caller.
struct LiveAsrNetwork {
  std::function<core::Task<core::Result<TokenHttpReply>>(std::string url, std::string bearer, std::string body)> post_token;
  std::function<core::Task<capture::PipelineResult<std::shared_ptr<LiveAsrSocket>>>(RealtimeRequest)> open;
  UsagePoster post_usage;
};

// With a usage poster, a reservation of a connection that fails to open is released before
// the error is returned, and the connection returned settles its own when it ends.
core::Task<capture::PipelineResult<LiveAsrConnection>> connect_live_asr(LiveAsrConfig config, std::string language,
                                                                        std::uint32_t sample_rate, LiveAsrNetwork network);

}  // namespace quorvil::live_transcription
