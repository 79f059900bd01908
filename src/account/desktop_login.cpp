#include "account/desktop_login.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <limits>

#include "account/account_status.h"
#include "core/json_strict.h"
#include "core/log.h"
#include "core/net/http_client.h"

namespace quorvil::account {
namespace {

using core::net::HttpResponse;

std::int64_t login_elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

std::string decoding(std::string_view detail) { return fmt::format("error decoding response body: {}", detail); }

// The members `keys` of an object, or the elements of an array of exactly that length.
core::Result<std::vector<core::Json>> members(std::string_view body, std::initializer_list<std::string_view> keys) {
  auto parsed = core::parse_json_unique_keys(body);
  if (!parsed) return core::fail(decoding(parsed.error().message));
  std::vector<core::Json> values;
  if (parsed->is_array()) {
    if (parsed->size() != keys.size()) {
      return core::fail(decoding(fmt::format("invalid length {}, expected {} elements", parsed->size(), keys.size())));
    }
    for (auto& value : *parsed) values.push_back(std::move(value));
    return values;
  }
  if (!parsed->is_object()) return core::fail(decoding("expected an object"));
  for (auto key : keys) {
    auto it = parsed->find(std::string(key));
    if (it == parsed->end()) return core::fail(decoding(fmt::format("missing field `{}`", key)));
    values.push_back(*it);
  }
  return values;
}

core::Result<std::string> text_member(const core::Json& value, std::string_view key) {
  if (!value.is_string()) return core::fail(decoding(fmt::format("invalid type for `{}`, expected a string", key)));
  return value.get<std::string>();
}

core::Result<std::int64_t> integer_member(const core::Json& value, std::string_view key) {
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() &&
       value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    return core::fail(decoding(fmt::format("invalid type for `{}`, expected i64", key)));
  }
  return value.get<std::int64_t>();
}

std::string status_failure(const HttpResponse& response, const std::string& url) {
  const char* kind = response.status < 500 ? "Client" : "Server";
  return fmt::format("HTTP status {} error ({}) for url ({})", kind, core::net::status_text(response.status), url);
}

core::Task<core::Result<HttpResponse>> post_json(core::net::HttpClient& client, std::string url, core::Json body) {
  core::net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.redirects = core::net::RedirectPolicy::SameOrigin;
  request.json(body);
  co_return co_await client.send(std::move(request));
}

}  // namespace

void log_login_phase(std::string_view phase) { core::log::info(kLoginTarget, "desktop-login progress", {{"phase", phase}}); }

core::Result<std::pair<std::string, std::string>> read_start_response(std::string_view body) {
  auto values = QV_TRY(members(body, {"authUrl", "state"}));
  auto url = QV_TRY(text_member(values[0], "authUrl"));
  auto state = QV_TRY(text_member(values[1], "state"));
  return std::pair{std::move(url), std::move(state)};
}

core::Result<ExchangeResponse> read_exchange_response(std::string_view body) {
  auto values = QV_TRY(members(body, {"token", "expiresAt", "userId"}));
  ExchangeResponse out;
  out.token = QV_TRY(text_member(values[0], "token"));
  out.expires_at = QV_TRY(integer_member(values[1], "expiresAt"));
  out.user_id = QV_TRY(integer_member(values[2], "userId"));
  return out;
}

core::Task<core::Result<ExchangeResponse>> run_desktop_login(std::string server_base, BrowserOpener opener,
                                                             std::shared_ptr<TokenStore> token_store,
                                                             std::shared_ptr<core::net::HttpClient> http_client,
                                                             DesktopLoginOptions options) {
  if (!http_client) co_return core::fail("no HTTP client");
  log_login_phase("binding_callback");
  auto listener = QV_CO_TRY(bind_loopback_listener());
  const std::string base = trim_trailing_slashes(server_base);
  const std::string start_url = base + "/api/desktop-login/start";
  const auto started = std::chrono::steady_clock::now();
  log_login_phase("requesting_start");
  core::Json start_body = core::Json::object();
  start_body["loopbackPort"] = listener.port();
  auto start = co_await post_json(*http_client, start_url, std::move(start_body));
  if (!start) {
    auto text = core::net::describe_http_error(start.error());
    core::log::error(kLoginTarget, fmt::format("[DEV-483] desktop-login/start failed: {}", text),
                     {{"elapsed_ms", login_elapsed_ms(started)}, {"url", start_url}});
    co_return core::fail("start: " + text);
  }
  if (start->status >= 400 && start->status <= 599) co_return core::fail("start status: " + status_failure(*start, start_url));
  auto reply = read_start_response(start->body);
  if (!reply) co_return core::fail("start decode: " + reply.error().message);
  const std::string auth_url = std::move(reply->first);
  const std::string expected_state = std::move(reply->second);
  log_login_phase("opening_browser");
  // The opener may wait a little for the system's opener, so it runs on the blocking pool.
  auto open_page = [&opener, &auth_url] { return opener(auth_url); };
  auto opened = co_await core::Runtime::global().run_blocking(std::move(open_page));
  if (!opened) co_return core::fail("open browser: " + opened.error().message);
  log_login_phase("waiting_callback");
  auto shared_listener = std::make_shared<LoopbackListener>(std::move(listener));
  auto wait_for_browser = [shared_listener, wait = options.callback_wait] {
    return wait_for_login_callback(std::move(*shared_listener), wait);
  };
  auto callback = co_await core::Runtime::global().run_on_own_thread(std::move(wait_for_browser));
  if (!callback) co_return std::unexpected(callback.error());
  log_login_phase("callback_received");
  if (callback->state != expected_state) co_return core::fail(std::string(kStateMismatch));
  log_login_phase("exchanging_code");
  const std::string exchange_url = base + "/api/desktop-login/exchange";
  core::Json exchange_body = core::Json::object();
  exchange_body["code"] = callback->code;
  auto exchange = co_await post_json(*http_client, exchange_url, std::move(exchange_body));
  if (!exchange) co_return core::fail("exchange: " + core::net::describe_http_error(exchange.error()));
  if (exchange->status >= 400 && exchange->status <= 599) {
    co_return core::fail("exchange status: " + status_failure(*exchange, exchange_url));
  }
  auto answer = read_exchange_response(exchange->body);
  if (!answer) co_return core::fail("exchange decode: " + answer.error().message);
  log_login_phase("persisting_token");
  if (auto saved = token_store->save(answer->token); !saved) {
    core::log::warn(kLoginTarget, fmt::format("desktop-login keyring write failed: {}", saved.error().message));
    co_return core::fail("keyring store: " + saved.error().message);
  }
  log_login_phase("token_persisted");
  co_return std::move(*answer);
}

}  // namespace quorvil::account
