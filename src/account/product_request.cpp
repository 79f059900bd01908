/*
 * Builds, sends and reads back calls that carry the account's bearer token. A caller first gets
 * the token from read_signed_in_token, packs method, address and body with product_call, and
 * awaits send_product_call, which turns them into an account_request. The reply's status is not
 * looked at on the way, so the caller must test it and then choose refusal_text or reply_json.
 */
#include "account/product_request.h"

#include <fmt/format.h>

#include "core/json_depth.h"

namespace quorvil::account {
namespace {

std::optional<std::string> string_member(const core::Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

core::Result<std::string> read_signed_in_token(const AuthState& state) {
  if (!state.token_store) return core::fail(std::string(kNotSignedIn));
  // A store that fails to load passes its own error on; an empty result means nobody is signed in.
  auto token = QV_TRY(state.token_store->load());
  if (!token) return core::fail(std::string(kNotSignedIn));
  return std::move(*token);
}

core::net::HttpRequest account_request(std::string_view method, std::string url, const std::string& token) {
  core::net::HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(url);
  request.header("Authorization", "Bearer " + token);
  request.redirects = core::net::RedirectPolicy::SameOrigin;
  return request;
}

ProductCall product_call(std::string_view method, std::string url, std::optional<core::Json> body) {
  ProductCall call;
  call.method = std::string(method);
  call.url = std::move(url);
  call.body = std::move(body);
  return call;
}

core::Json single_member(std::string_view key, core::Json value) {
  core::Json object = core::Json::object();
  object[std::string(key)] = std::move(value);
  return object;
}

core::Task<core::Result<core::net::HttpResponse>> send_product_call(const AuthState& state, std::string token,
                                                                    ProductCall call, std::string label) {
  if (!state.http_client) co_return core::fail(fmt::format("{}: no HTTP client", label));
  auto request = account_request(call.method, std::move(call.url), token);
  if (call.body) request.json(*call.body);
  auto sent = co_await state.http_client->send(std::move(request));
  if (!sent) co_return core::fail(fmt::format("{}: {}", label, sent.error().message));
  co_return std::move(*sent);
}

std::string refusal_text(const core::net::HttpResponse& reply, RefusalDetail rule) {
  // The whole body stands in when it is no JSON object or holds none of the wanted texts.
  std::string detail = reply.body;
  auto parsed = core::parse_json_bounded_or_discarded<core::Json>(reply.body);
  if (!parsed.is_discarded() && parsed.is_object()) {
    auto error = parsed.find("error");
    std::optional<std::string> chosen;
    if (error != parsed.end() && error->is_object()) chosen = string_member(*error, "message");
    // Finds nothing when `error` is an object, so {"error":{"code":5},"message":"no"} goes on to
    // the member the rule allows: ErrorOrMessage yields "no", ErrorOnly the raw body.
    if (!chosen) chosen = string_member(parsed, "error");
    if (!chosen && rule == RefusalDetail::ErrorOrData) chosen = string_member(parsed, "data");
    if (!chosen && rule == RefusalDetail::ErrorOrMessage) chosen = string_member(parsed, "message");
    if (chosen) detail = std::move(*chosen);
  }
  return fmt::format("{}: {}", core::net::status_text(reply.status), detail);
}

// Does not test the status, so call it only for a reply already found successful.
core::Result<core::Json> reply_json(const core::net::HttpResponse& reply) {
  auto parsed = core::parse_json(reply.body);
  if (!parsed) return core::fail(fmt::format("error decoding response body: {}", parsed.error().message));
  return parsed;
}

}  // namespace quorvil::account
