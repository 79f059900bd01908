/*
 * Building a client takes two steps. screen_context_decide_url checks the address and token and
 * joins the endpoint's URL; init_screen_context_client then stores the recording's options and,
 * for decisions that go to a model, replaces the HTTP client with one that waits longer. A failed
 * check or HTTP build gives a fixed error text instead of a client.
 */
#include "visual/screen_context_client.h"

#include <utility>

#include "core/code_points.h"
#include "core/net/url.h"

namespace quorvil::visual {
namespace {

core::Result<std::shared_ptr<core::net::HttpClient>> decision_http(std::chrono::milliseconds timeout) {
  core::net::HttpClientOptions options;
  options.timeout = timeout;
  options.connect_timeout = timeout;
  auto built = core::net::HttpClient::build(options);
  if (!built) return core::fail(std::string(kCouldNotInitializeScreenContext));
  return built;
}

bool loopback_host(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

}  // namespace

core::Result<ScreenContextClient> screen_context_decide_url(std::string_view base_url, std::string token) {
  auto parsed = core::net::parse_url(base_url);
  if (!parsed) return core::fail(std::string(kInvalidServerAddress));
  // Plain http passes for the loopback names alone, so the bearer token does not cross a network
  // unencrypted: http on localhost is accepted, http on another host name is refused.
  const bool allowed = parsed->scheme == "https" || (parsed->scheme == "http" && loopback_host(parsed->host));
  if (!allowed) return core::fail(std::string(kScreenContextNeedsHttps));
  if (core::is_unicode_blank(token)) return core::fail(std::string(kSignInForScreenContext));
  auto http = decision_http(kDecisionTimeout);
  if (!http) return std::unexpected(std::move(http.error()));
  // Trailing slashes are dropped because kDecidePath begins with its own; a base ending in two
  // would otherwise put three in a row before "api".
  std::string_view base = base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  return ScreenContextClient{.url = std::string(base) + std::string(kDecidePath),
                             .token = std::move(token),
                             .options = {},
                             .http = std::move(*http)};
}

core::Result<ScreenContextClient> init_screen_context_client(ScreenContextClient client,
                                                             const commands::DecisionOptions& options) {
  if (options.provider == commands::DecisionProvider::Openai || options.visual_detection_enabled) {
    auto http = decision_http(kModelDecisionTimeout);
    if (!http) return std::unexpected(std::move(http.error()));
    client.http = std::move(*http);
  }
  client.options = options;
  return client;
}

}  // namespace quorvil::visual
