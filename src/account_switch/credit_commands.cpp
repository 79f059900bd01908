/*
 * Turns a starter-credit claim or a redemption code into one POST and reports how much quota it
 * added. The two public commands differ in path, label and body and share grant_credit, which
 * reads the token, checks the server address, sends, and validates the reply. Only after all of
 * that does it advance the status generation and emit the event, so a refused or unreadable reply
 * changes neither.
 */
#include "account_switch/credit_commands.h"

#include <fmt/format.h>

#include "account/account_status.h"
#include "account_switch/auth_commands.h"
#include "account/product_request.h"
#include "core/json_strict.h"

namespace quorvil::account_switch {
namespace {

using account::ProductCall;
using account::RefusalDetail;
using account::read_signed_in_token;
using account::refusal_text;
using account::reply_json;
using account::send_product_call;

core::Task<core::Result<core::Json>> grant_credit(std::string server_base, std::optional<core::Json> body,
                                                  std::string path, std::string label,
                                                  std::shared_ptr<account::AuthState> state, host::AppHandle app) {
  auto token = QV_CO_TRY(read_signed_in_token(*state));
  // Comes before the send, so the user's token never goes out to an address that fails the check.
  QV_CO_TRY(check_server_base(server_base));
  auto call = account::product_call("POST", account::trim_trailing_slashes(server_base) + path, std::move(body));
  auto sent = co_await send_product_call(*state, std::move(token), std::move(call), label);
  auto reply = QV_CO_TRY(std::move(sent));
  if (!reply.success()) {
    co_return core::fail(fmt::format("{} failed ({})", label, refusal_text(reply, RefusalDetail::ErrorOnly)));
  }
  auto added = QV_CO_TRY(read_quota_added(reply));
  // Advanced before the event, so a window that reacts by asking for the account status already
  // meets the new generation.
  state->status_generation.fetch_add(1, std::memory_order_seq_cst);
  // The result is dropped on purpose: the server has already answered with the added quota, and a
  // failed notification must not turn that into an error.
  if (app.shell) (void)app.shell->emit_all(kCreditChangedEvent, nullptr);
  co_return account::single_member("quotaAdded", added);
}

}  // namespace

core::Result<std::int64_t> read_quota_added(const core::net::HttpResponse& reply) {
  constexpr std::string_view kPrefix = "error decoding response body: ";
  auto body = core::parse_json_unique_keys(reply.body);
  if (!body) return core::fail(fmt::format("{}{}", kPrefix, body.error().message));
  if (!body->is_object()) return core::fail(fmt::format("{}expected an object", kPrefix));
  auto added = body->find("quotaAdded");
  if (added == body->end()) return core::fail(fmt::format("{}missing field `quotaAdded`", kPrefix));
  // True for signed and unsigned integers alike, so -5 passes, while 5.0 is a floating-point value
  // and is refused.
  if (!added->is_number_integer()) return core::fail(fmt::format("{}invalid type for `quotaAdded`, expected i64", kPrefix));
  // A value such as 9223372036854775808 is held as unsigned and would come out negative from the
  // conversion below.
  if (added->is_number_unsigned() && added->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return core::fail(fmt::format("{}`quotaAdded` is out of range for i64", kPrefix));
  }
  return added->get<std::int64_t>();
}

core::Task<core::Result<core::Json>> claim_free_credit(std::string serverBaseUrl,
                                                       std::shared_ptr<account::AuthState> state, host::AppHandle app) {
  co_return co_await grant_credit(std::move(serverBaseUrl), std::nullopt, std::string("/api/auth/claim-free-credit"),
                                  std::string("claim"),
                                  std::move(state), std::move(app));
}

core::Task<core::Result<core::Json>> apply_redemption(std::string serverBaseUrl, std::string code,
                                                      std::shared_ptr<account::AuthState> state, host::AppHandle app) {
  core::Json body = core::Json::object();
  body["code"] = std::move(code);
  co_return co_await grant_credit(std::move(serverBaseUrl), std::move(body), std::string("/api/auth/redeem"),
                                  std::string("redeem"),
                                  std::move(state), std::move(app));
}

}  // namespace quorvil::account_switch
