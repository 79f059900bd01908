// The product server's screen-context decision endpoint as a recording holds it: the full
// address, the account's bearer token, the recording's options and an HTTP client whose
// time-out bounds the whole exchange.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "commands/decision_options.h"
#include "core/error.h"
#include "core/net/http_client.h"

namespace quorvil::visual {

inline constexpr std::string_view kInvalidServerAddress = "Invalid Quorvil server address";
inline constexpr std::string_view kScreenContextNeedsHttps = "Quorvil screen context requires HTTPS";
inline constexpr std::string_view kSignInForScreenContext = "Sign in to Quorvil to include screen context";
inline constexpr std::string_view kCouldNotInitializeScreenContext = "Could not initialize screen context";
inline constexpr std::string_view kDecidePath = "/api/screen-context/decide";
inline constexpr std::chrono::milliseconds kDecisionTimeout{12'000};
inline constexpr std::chrono::milliseconds kModelDecisionTimeout{20'000};

struct ScreenContextClient {
  std::string url;
  std::string token;  // as the account holds it; only ever sent in the Authorization header
  commands::DecisionOptions options;
  std::shared_ptr<core::net::HttpClient> http;
};

// The client for `base_url` (https, or http on the loopback names only) with the default
// options and a 12-second exchange; a blank token is refused.
core::Result<ScreenContextClient> screen_context_decide_url(std::string_view base_url, std::string token);

// Installs `options`; decisions that go to a model (provider openai or live visual detection)
// get a fresh client with a 20-second exchange.
core::Result<ScreenContextClient> init_screen_context_client(ScreenContextClient client,
                                                             const commands::DecisionOptions& options);

}  // namespace quorvil::visual
