/*
 * Runs the account's subscription calls against the product server and turns the replies into
 * JSON. All commands but change_subscription go through subscription_call, which resolves the
 * server address and the token and sends. Replies are parsed by parse_body, and read_record checks
 * their fields against a table of Field entries, fills in defaults and drops unlisted keys. The
 * public coroutines hold AuthState by shared_ptr because the inner ones take it by reference and
 * need it alive until they finish.
 */
#include "account/subscription.h"

#include <fmt/format.h>

#include "account/account_status.h"
#include "account/product_request.h"
#include "core/json_strict.h"
#include "settings/api_keys_config.h"

namespace quorvil::account {
namespace {

// Put before each message about an unreadable reply, so it can be told from a refusal by the
// server.
constexpr std::string_view kDecoding = "error decoding response body: ";

// What a field may hold; it decides both the type test in read_value and the default for an absent
// key. Plan is a nested plan object or null.
enum class Kind { Text, Integer, Number, Flag, Plan };

// One row of a record table. `required` defaults to false, so a row with two entries is optional.
struct Field {
  std::string_view key;
  Kind kind;
  bool required = false;
};

core::Json default_of(Kind kind) {
  switch (kind) {
    case Kind::Text: return "";
    case Kind::Integer: return 0;
    case Kind::Number: return 0;
    case Kind::Flag: return false;
    case Kind::Plan: return nullptr;
  }
  return nullptr;
}

// Passes a fitting value through unchanged: a Number sent as 5 stays the integer 5, while an
// Integer sent as 5.0 is refused.
core::Result<core::Json> read_value(const core::Json& value, const Field& field) {
  const auto wrong = [&](std::string_view expected) {
    return core::fail(fmt::format("{}invalid type for `{}`, expected {}", kDecoding, field.key, expected));
  };
  switch (field.kind) {
    case Kind::Text:
      if (!value.is_string()) return wrong("a string");
      return value;
    case Kind::Integer:
      if (!value.is_number_integer()) return wrong("i64");
      // Integers from 0 up are held unsigned, and one above INT64_MAX would turn negative when
      // later read as i64.
      if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return core::fail(fmt::format("{}`{}` is out of range for i64", kDecoding, field.key));
      }
      return value;
    case Kind::Number:
      if (!value.is_number()) return wrong("f64");
      return value;
    case Kind::Flag:
      if (!value.is_boolean()) return wrong("a boolean");
      return value;
    case Kind::Plan:
      if (value.is_null()) return value;
      // This calls back into read_record, but the plan table has no Plan row, so the nesting ends
      // after one level.
      return read_subscription_plan(value);
  }
  return value;
}

// The result holds exactly the listed keys, so its users need no test for presence. The first bad
// field ends the reading.
core::Result<core::Json> read_record(const core::Json& object, std::initializer_list<Field> fields) {
  if (!object.is_object()) return core::fail(fmt::format("{}expected an object", kDecoding));
  core::Json out = core::Json::object();
  for (const auto& field : fields) {
    auto found = object.find(field.key);
    // Only an absent key gets the default. A key present with null goes to read_value, which
    // refuses it for each kind but Plan: with "title" absent the result is "", with "title": null
    // it is an error.
    if (found == object.end()) {
      if (field.required) return core::fail(fmt::format("{}missing field `{}`", kDecoding, field.key));
      out[std::string(field.key)] = default_of(field.kind);
      continue;
    }
    out[std::string(field.key)] = QV_TRY(read_value(*found, field));
  }
  return out;
}

core::Result<core::Json> parse_body(std::string_view body) {
  auto parsed = core::parse_json_unique_keys(body);
  if (!parsed) return core::fail(fmt::format("{}{}", kDecoding, parsed.error().message));
  return parsed;
}

// The base before the token: a missing server setting is told even when nobody is signed in.
core::Task<core::Result<core::net::HttpResponse>> subscription_call(const AuthState& state, std::string method,
                                                                    std::string path, std::optional<core::Json> body,
                                                                    std::string label) {
  auto base = QV_CO_TRY(settings::resolve_server_base_url());
  auto token = QV_CO_TRY(read_signed_in_token(state));
  auto call = product_call(method, trim_trailing_slashes(base) + path, std::move(body));
  co_return co_await send_product_call(state, std::move(token), std::move(call), std::move(label));
}

// The `url` of a checkout or portal reply.
core::Result<std::string> session_url(std::string_view body) {
  auto session = QV_TRY(parse_body(body));
  auto read = QV_TRY(read_record(session, {{"url", Kind::Text, true}}));
  return read["url"].get<std::string>();
}

// For example "subscription plans failed (500 Internal Server Error: down)".
std::string subscription_failure(const core::net::HttpResponse& reply, std::string_view label) {
  return fmt::format("{} failed ({})", label, refusal_text(reply, RefusalDetail::ErrorOrMessage));
}

}  // namespace

// No row is required, so even {} is a plan: id, price and duration 0 and empty texts.
core::Result<core::Json> read_subscription_plan(const core::Json& plan) {
  return read_record(plan, {{"id", Kind::Integer},
                            {"title", Kind::Text},
                            {"subtitle", Kind::Text},
                            {"price_amount", Kind::Number},
                            {"currency", Kind::Text},
                            {"duration_unit", Kind::Text},
                            {"duration_value", Kind::Integer}});
}

// The first five fields must be there; the later ones fall back to false, 0, "" or null, so a
// reply without them still reads.
core::Result<core::Json> read_subscription_status(std::string_view body) {
  auto parsed = QV_TRY(parse_body(body));
  return read_record(parsed, {{"plan", Kind::Text, true},
                              {"end_time", Kind::Integer, true},
                              {"auto_renew", Kind::Flag, true},
                              {"current_period_end", Kind::Integer, true},
                              {"is_recurring", Kind::Flag, true},
                              {"has_allowance", Kind::Flag},
                              {"unlimited", Kind::Flag},
                              {"monthly_remaining", Kind::Integer},
                              {"monthly_total", Kind::Integer},
                              {"duration_unit", Kind::Text},
                              {"duration_value", Kind::Integer},
                              {"plan_id", Kind::Integer},
                              {"current_plan", Kind::Plan},
                              {"can_change_plan", Kind::Flag},
                              {"can_cancel_plan", Kind::Flag},
                              {"pending_plan", Kind::Text},
                              {"pending_effective_at", Kind::Integer}});
}

core::Task<core::Result<core::Json>> get_subscription_status(std::shared_ptr<AuthState> state) {
  auto sent = co_await subscription_call(*state, std::string("GET"), std::string("/api/desktop/subscription/self"),
                                         std::nullopt, std::string("subscription status"));
  auto reply = QV_CO_TRY(std::move(sent));
  if (!reply.success()) co_return core::fail(subscription_failure(reply, "subscription status"));
  co_return read_subscription_status(reply.body);
}

core::Task<core::Result<core::Json>> get_subscription_plans(std::shared_ptr<AuthState> state) {
  auto sent = co_await subscription_call(*state, std::string("GET"), std::string("/api/desktop/subscription/plans"),
                                         std::nullopt, std::string("subscription plans"));
  auto reply = QV_CO_TRY(std::move(sent));
  if (!reply.success()) co_return core::fail(subscription_failure(reply, "subscription plans"));
  auto body = QV_CO_TRY(parse_body(reply.body));
  if (!body.is_object()) co_return core::fail(fmt::format("{}expected an object", kDecoding));
  core::Json plans = core::Json::array();
  auto listed = body.find("plans");
  // A reply without `plans` is an empty list, but `plans` as null or another type is an error.
  if (listed == body.end()) co_return plans;
  if (!listed->is_array()) co_return core::fail(fmt::format("{}invalid type for `plans`, expected a sequence", kDecoding));
  // One unreadable plan fails the whole list; none is skipped.
  for (const auto& plan : *listed) plans.push_back(QV_CO_TRY(read_subscription_plan(plan)));
  co_return plans;
}

core::Task<core::Result<core::Json>> create_subscription_checkout(std::int64_t planId, std::shared_ptr<AuthState> state) {
  core::Json body = core::Json::object();
  body["plan_id"] = planId;
  auto sent = co_await subscription_call(*state, std::string("POST"), std::string("/api/desktop/subscription/pay"),
                                         std::move(body), std::string("subscription checkout"));
  auto reply = QV_CO_TRY(std::move(sent));
  if (!reply.success()) co_return core::fail(subscription_failure(reply, "subscription checkout"));
  // Handed back as a bare JSON string, while the portal command wraps its address in an object.
  auto url = QV_CO_TRY(session_url(reply.body));
  co_return core::Json(std::move(url));
}

// Errors carry no "subscription ..." label here: the refusal text and the client's message go out
// as they are. The reply is parsed but its fields are not checked, so a caller gets whatever JSON
// value the server sent.
core::Task<core::Result<core::Json>> change_subscription(std::int64_t planId, std::string action, std::string requestId,
                                                         std::int64_t expectedUserId, std::shared_ptr<AuthState> state) {
  core::Json body = core::Json::object();
  body["plan_id"] = planId;
  body["action"] = std::move(action);
  body["request_id"] = std::move(requestId);
  body["expected_user_id"] = expectedUserId;
  // Same order as in subscription_call: an unset address is reported before a missing sign-in.
  auto base = QV_CO_TRY(settings::resolve_server_base_url());
  auto token = QV_CO_TRY(read_signed_in_token(*state));
  if (!state->http_client) co_return core::fail("no HTTP client");
  auto request = account_request("POST", trim_trailing_slashes(base) + "/api/desktop/subscription/change", token);
  request.json(body);
  auto sent = co_await state->http_client->send(std::move(request));
  auto reply = QV_CO_TRY(std::move(sent));
  if (!reply.success()) co_return core::fail(refusal_text(reply, RefusalDetail::ErrorOrMessage));
  co_return parse_body(reply.body);
}

core::Task<core::Result<core::Json>> create_subscription_portal(std::optional<bool> billingOnly,
                                                                std::optional<std::int64_t> expectedUserId,
                                                                std::shared_ptr<AuthState> state) {
  std::string path = "/api/desktop/subscription/portal";
  // Absent and false are alike: both leave the parameter out.
  const bool billing = billingOnly.value_or(false);
  if (billing) path += "?billing_only=true";
  // The separator depends on whether a parameter is there already: with billing and user 7 the
  // query is "?billing_only=true&expected_user_id=7", without billing "?expected_user_id=7".
  if (expectedUserId) path += fmt::format("{}expected_user_id={}", billing ? "&" : "?", *expectedUserId);
  auto sent = co_await subscription_call(*state, std::string("POST"), std::move(path), std::nullopt,
                                         std::string("subscription portal"));
  auto reply = QV_CO_TRY(std::move(sent));
  // Tested before success(), since a 404 would otherwise end in the general failure text instead
  // of this fixed one.
  if (reply.status == 404) co_return core::fail(std::string(kNoActiveSubscription));
  if (!reply.success()) co_return core::fail(subscription_failure(reply, "subscription portal"));
  auto url = QV_CO_TRY(session_url(reply.body));
  co_return single_member("url", std::move(url));
}

}  // namespace quorvil::account
