// Authenticated calls of the product server: the bearer request every account request is made
// of and, for the account's commerce commands, the sign-in token read first, the call sent
// through the account's shared client, and a refused reply reduced to one line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/auth_state.h"
#include "core/error.h"
#include "core/json.h"
#include "core/net/http_client.h"
#include "core/runtime.h"

namespace quorvil::account {

inline constexpr std::string_view kNotSignedIn = "not signed in";

// The stored token, "not signed in" when none is, or the store's text.
core::Result<std::string> read_signed_in_token(const AuthState& state);

struct ProductCall {
  std::string method = "GET";
  std::string url;                 // the base without trailing slashes, then the path
  std::optional<core::Json> body;  // sent as JSON
};

// A request of the product server with "Authorization: Bearer {token}". It follows redirects
// only within the server's own origin: an answer from anywhere else (a 401 there, above all)
// is never taken for the account's.
core::net::HttpRequest account_request(std::string_view method, std::string url, const std::string& token);

// A call built outside the coroutines that send it (their frames mishandle braced
// temporaries made from string literals).
ProductCall product_call(std::string_view method, std::string url, std::optional<core::Json> body = std::nullopt);

// {key: value}, for the same reason.
core::Json single_member(std::string_view key, core::Json value);

// Sends the call with "Authorization: Bearer {token}" and no other header of its own; a
// request that did not complete fails with "{label}: {client's text}".
core::Task<core::Result<core::net::HttpResponse>> send_product_call(const AuthState& state, std::string token,
                                                                    ProductCall call, std::string label);

enum class RefusalDetail {
  ErrorOnly,     // `error.message` or `error` as text, else the body
  ErrorOrData,   // as ErrorOnly, then `data` as text, else the body
  ErrorOrMessage,  // as ErrorOnly, then `message` as text, else the body
};

// "{status} {reason}: {detail}".
std::string refusal_text(const core::net::HttpResponse& reply, RefusalDetail rule);

// A 2xx body parsed as JSON, or the client's decoding text.
core::Result<core::Json> reply_json(const core::net::HttpResponse& reply);

}  // namespace quorvil::account
