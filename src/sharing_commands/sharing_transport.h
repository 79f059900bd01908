// One request of the sharing and delivery endpoints of the product server and the reading of
// its reply: the bearer token only to the configured server, bodies up to 4 MiB, replies up
// to 8 MiB (refused from the declared length before reading, else while reading), and each
// failure as the one line the front end shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/auth_state.h"
#include "core/error.h"
#include "core/json.h"
#include "core/net/http_client.h"
#include "core/runtime.h"

namespace quorvil::sharing_commands {

inline constexpr std::string_view kAccountChanged = "Account changed. Reopen sharing and try again.";
inline constexpr std::string_view kSignInToShare = "Sign in to share";
inline constexpr std::string_view kSharedContentTooLarge = "Shared content is too large";
inline constexpr std::string_view kUnreachable = "Unable to reach the sharing server";
inline constexpr std::string_view kResponseTooLarge = "Sharing response is too large";
inline constexpr std::string_view kUnreadable = "Unable to read shared content";
inline constexpr std::string_view kInvalidResponse = "Invalid sharing response";
inline constexpr std::string_view kRequestFailed = "Sharing request failed";

inline constexpr std::size_t kMaxRequestBytes = 4'194'304;
inline constexpr std::size_t kMaxResponseBytes = 8'388'608;

// The account the front end names must be the active one (and at least 1).
core::Status check_expected_user(std::int64_t expected_user_id);

// The configured server address without its trailing slashes, or the key file's text.
core::Result<std::string> sharing_server_base();

// Sends `method` to the server's `path` with the account's bearer token and `body` as JSON.
core::Task<core::Result<core::Json>> send_sharing_request(const account::AuthState& state, std::string method,
                                                          std::string path, std::optional<core::Json> body);

// A reply as its JSON value: null for 204; a refused reply as its string `error`, else
// kRequestFailed.
core::Task<core::Result<core::Json>> read_sharing_response(core::net::HttpStream reply);

}  // namespace quorvil::sharing_commands
