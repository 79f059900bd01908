/*
 * Asks the product server for credit offers and prices, and starts a payment whose checkout page
 * it opens in the browser. Each command first gets the token and server from signed_in_base, then
 * sends through topup_call, which turns a non-success status into an error, and finally picks what
 * it needs from the JSON. A success status does not settle a payment or a quote: the body's
 * `message` can still carry a refusal, so both look at it themselves.
 */
#include "account_switch/topup_commands.h"

#include <fmt/format.h>

#include "account/account_check.h"
#include "account/account_status.h"
#include "account_switch/auth_commands.h"
#include "account/product_request.h"
#include "core/log.h"
#include "settings/api_keys_config.h"

namespace quorvil::account_switch {
namespace {

using account::ProductCall;
using account::RefusalDetail;
using account::read_signed_in_token;
using account::refusal_text;
using account::reply_json;
using account::send_product_call;

struct SignedInBase {
  std::string token;
  std::string base;  // trailing slashes removed
};

// The token first, then the configured server: a signed-out user hears "not signed in".
core::Result<SignedInBase> signed_in_base(const account::AuthState& state) {
  auto token = QV_TRY(read_signed_in_token(state));
  auto base = QV_TRY(settings::resolve_server_base_url());
  return SignedInBase{std::move(token), account::trim_trailing_slashes(base)};
}

// One request; a 2xx reply's JSON, "{label} failed ({})" for a refusal.
core::Task<core::Result<core::Json>> topup_call(const account::AuthState& state, const SignedInBase& where,
                                                ProductCall call, std::string label) {
  // `state` and `where` are references used across this suspension, so a caller must keep both
  // alive until the call finishes. The callers here await it at once and hold them in their own
  // frames.
  auto sent = co_await send_product_call(state, where.token, std::move(call), label);
  auto reply = QV_CO_TRY(std::move(sent));
  if (!reply.success()) {
    co_return core::fail(fmt::format("{} failed ({})", label, refusal_text(reply, RefusalDetail::ErrorOrData)));
  }
  co_return reply_json(reply);
}

// Decides what may reach the browser opener: a text with one of these two lower-case prefixes. A
// relative path such as "/pay/1", another scheme or a non-text value is turned down.
bool web_address(const core::Json& candidate) {
  if (!candidate.is_string()) return false;
  const auto& text = candidate.get_ref<const std::string&>();
  return text.starts_with("http://") || text.starts_with("https://");
}

// Gives null both for a missing `data` and for one that is null; a caller that must tell them
// apart has to ask the reply itself.
core::Json data_member(const core::Json& reply) {
  if (!reply.is_object()) return nullptr;
  auto data = reply.find("data");
  return data == reply.end() ? core::Json(nullptr) : *data;
}

core::Task<core::Result<core::Json>> fetch_data(std::shared_ptr<account::AuthState> state, std::string path,
                                                std::string label) {
  auto where = QV_CO_TRY(signed_in_base(*state));
  // The base has lost its trailing slashes and the paths passed in begin with one, so joining them
  // gives a single slash.
  auto url = where.base + path;
  auto call = account::product_call("GET", std::move(url));
  auto reply = co_await topup_call(*state, where, std::move(call), std::move(label));
  co_return data_member(QV_CO_TRY(std::move(reply)));
}

}  // namespace

// The views point at string literals and stay valid after the return. Matching is case-sensitive,
// so "Stripe" gives nullopt.
std::optional<std::string_view> topup_payment_path(std::string_view provider) {
  if (provider == "stripe") return "/api/desktop/topup/stripe/pay";
  if (provider == "creem") return "/api/desktop/topup/creem/pay";
  if (provider == "epay") return "/api/desktop/topup/pay";
  return std::nullopt;
}

core::Result<std::string> checkout_url_of(const core::Json& reply) {
  if (!reply.is_object() || reply.empty()) return core::fail(std::string(kNoCheckoutUrl));
  auto message = reply.find("message");
  const auto data = data_member(reply);
  // Tested before any address is looked for, so a reply marked as an error fails even if it also
  // carries a usable URL. The server's own text in `data` is preferred over the fixed one.
  if (message != reply.end() && *message == "error") {
    return core::fail(data.is_string() ? data.get<std::string>() : std::string(kPaymentRejected));
  }
  // Collected in order of preference, and the first that is a web address wins. With `url` set to
  // "pending" and a proper address in `data.pay_link`, the pay link is returned.
  std::vector<core::Json> candidates;
  if (auto url = reply.find("url"); url != reply.end()) candidates.push_back(*url);
  if (data.is_object()) {
    if (auto link = data.find("pay_link"); link != data.end()) candidates.push_back(*link);
    if (auto link = data.find("checkout_url"); link != data.end()) candidates.push_back(*link);
  }
  // Covers a reply whose `data` is itself the address; an object or null added here simply fails
  // the address test.
  candidates.push_back(data);
  for (const auto& candidate : candidates) {
    if (web_address(candidate)) return candidate.get<std::string>();
  }
  return core::fail(std::string(kNoCheckoutUrl));
}

core::Task<core::Result<core::Json>> request_topup_payment(std::string provider, std::int64_t amount,
                                                           std::string paymentMethod,
                                                           std::shared_ptr<account::AuthState> state,
                                                           host::AppHandle app) {
  auto where = QV_CO_TRY(signed_in_base(*state));
  auto path = topup_payment_path(provider);
  // An unknown provider ends here, before any request, but after the sign-in check, so a
  // signed-out user hears about that first.
  if (!path) co_return core::fail(fmt::format("unknown payment provider: {}", provider));
  core::Json body = core::Json::object();
  body["amount"] = amount;
  body["payment_method"] = std::move(paymentMethod);
  auto call = account::product_call("POST", where.base + std::string(*path), std::move(body));
  auto replied = co_await topup_call(*state, where, std::move(call), std::string("pay"));
  auto reply = QV_CO_TRY(std::move(replied));
  auto url = QV_CO_TRY(checkout_url_of(reply));
  auto opened = co_await open_off_runtime(browser_opener(app), url);
  // A browser that fails to open is only logged. The checkout page already exists by then, and the
  // caller receives its address either way.
  if (!opened) {
    core::log::warn(account::kAuthTarget,
                    fmt::format("recharge: opening checkout URL failed: {}", opened.error().message));
  }
  co_return account::single_member("url", url);
}

core::Task<core::Result<core::Json>> quote_topup_amount(std::int64_t amount, std::shared_ptr<account::AuthState> state) {
  auto where = QV_CO_TRY(signed_in_base(*state));
  core::Json body = core::Json::object();
  body["amount"] = amount;
  auto call = account::product_call("POST", where.base + "/api/desktop/topup/amount", std::move(body));
  auto replied =
      co_await topup_call(*state, where, std::move(call), std::string("quote"));
  auto reply = QV_CO_TRY(std::move(replied));
  if (reply.is_object() && !reply.empty()) {
    auto message = reply.find("message");
    const auto data = data_member(reply);
    // Only an explicit "success" yields a price, which is passed on as the server's text and not
    // parsed. A reply without `message` counts as a refusal.
    if (message != reply.end() && *message == "success") {
      co_return account::single_member("price", data.is_string() ? data.get<std::string>() : std::string());
    }
    // With "error" as `message` and "amount too low" as `data`, the caller sees "amount too low";
    // data that is not text gives the fixed refusal instead.
    if (reply.contains("data")) {
      co_return core::fail(data.is_string() ? data.get<std::string>() : std::string(kQuoteRejected));
    }
  }
  co_return core::fail(std::string(kQuoteRejected));
}

core::Task<core::Result<core::Json>> get_recharge_tiers(std::shared_ptr<account::AuthState> state) {
  // The server's `data` goes to the caller unchecked, and is null when the reply has none.
  co_return co_await fetch_data(std::move(state), std::string("/api/desktop/topup/tiers"), std::string("recharge tiers"));
}

core::Task<core::Result<core::Json>> get_topup_info(std::shared_ptr<account::AuthState> state) {
  co_return co_await fetch_data(std::move(state), std::string("/api/desktop/topup/info"), std::string("topup info"));
}

}  // namespace quorvil::account_switch
