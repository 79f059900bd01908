// The ElevenLabs temp-token pieces of the recorder's launch: the single-use token from the
// product server and the operations on the realtime endpoint's address.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::recorder_sidecar {

// The single-use token request never holds a recording start longer than this.
inline constexpr std::chrono::seconds kTokenRequestLimit{15};

// The server base without trailing "/", followed by "/api/elevenlabs/token".
std::string token_endpoint(std::string_view server_base_url);

// One POST {"token", "model_name"} to the product server; blocks the calling (non-runtime)
// thread.
core::Result<std::string> fetch_elevenlabs_single_use_token(std::string_view server_base_url, std::string_view user_token,
                                                            std::string_view model);

core::Result<std::string> append_token_query(std::string_view ws_url, std::string_view token);
bool has_token_query(std::string_view url);
core::Result<std::string> per_stream_ws_base(std::string_view ws_url);

}  // namespace quorvil::recorder_sidecar
