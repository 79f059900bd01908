// The browser sign-in proper: bind the loopback listener, ask the product server to start a
// sign-in for its port, open the server's page in the browser, wait for the browser's return
// visit, check its state, trade the code for the bearer token and save the token. It knows
// nothing of accounts, locks or the front end; progress goes to the log only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "account/loopback.h"
#include "account/token_store.h"
#include "core/error.h"
#include "core/runtime.h"

namespace quorvil::core::net {
class HttpClient;
}

namespace quorvil::account {

inline constexpr std::string_view kLoginTarget = "quorvil_lib::auth::login";
inline constexpr std::string_view kStateMismatch = "state mismatch: sign-in callback did not match this login attempt";

struct ExchangeResponse {
  std::string token;
  std::int64_t expires_at = 0;
  std::int64_t user_id = 0;
};

// Shows the address to the user; answers a failure text.
using BrowserOpener = std::function<core::Status(const std::string& url)>;

// Logs the INFO event "desktop-login progress" with the field `phase`.
void log_login_phase(std::string_view phase);

// {"authUrl", "state"} or a two-element array of them; a key given twice, text after the value
// or a missing member fail with the decoding description.
core::Result<std::pair<std::string, std::string>> read_start_response(std::string_view body);
// {"token", "expiresAt", "userId"} likewise; the integers are whole numbers within i64.
core::Result<ExchangeResponse> read_exchange_response(std::string_view body);

struct DesktopLoginOptions {
  std::chrono::milliseconds callback_wait = kLoginCallbackWait;
};

core::Task<core::Result<ExchangeResponse>> run_desktop_login(std::string server_base, BrowserOpener opener,
                                                             std::shared_ptr<TokenStore> token_store,
                                                             std::shared_ptr<core::net::HttpClient> http_client,
                                                             DesktopLoginOptions options = {});

}  // namespace quorvil::account
