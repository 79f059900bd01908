// Usage the product server reserved for a realtime connection is given back exactly once: a
// reservation whose connection never opened is released (0 seconds used), and one whose
// connection opened is settled with the seconds it was open when that connection ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "live_transcription/live_asr_socket.h"

namespace quorvil::live_transcription {

// The status and body of an answer to a request with the bearer token.
struct TokenHttpReply {
  long status = 0;
  std::string body;
};

// Posts a JSON body with the bearer token; fails only when the request could not be made.
using UsagePoster =
    std::function<core::Task<core::Result<TokenHttpReply>>(std::string url, std::string bearer, std::string body)>;

// Where and with what a reservation is settled.
struct UsageAccount {
  UsagePoster post;
  std::string server_base;
  std::string bearer;
};

// "{base}/api/elevenlabs/usage", every trailing "/" of the base removed.
std::string usage_request_address(std::string_view server_base);
// {"reservation_id": id, "seconds_used": n}
std::string usage_request_body(std::int64_t reservation, std::uint64_t seconds_used);

// One report; a refusal by the server (status outside 200-299) is an error too. Logged either way.
core::Task<core::Status> report_asr_usage(UsageAccount account, std::int64_t reservation, std::uint64_t seconds_used);

// The connection whose end settles its reservation: at its close, or when it is dropped
// without one (then in a task of its own). Seconds are whole seconds open, rounded up.
std::shared_ptr<LiveAsrSocket> settle_when_closed(std::shared_ptr<LiveAsrSocket> socket, UsageAccount account,
                                                  std::int64_t reservation);

}  // namespace quorvil::live_transcription
