/*
 * Sends the waitlist answers in a single POST, once the token has been read and the server address
 * checked, and maps the outcome to null or an error text.
 */
#include "account_switch/waitlist.h"

#include <fmt/format.h>

#include "account/account_status.h"
#include "account/product_request.h"
#include "account_switch/auth_commands.h"
#include "core/json_depth.h"
#include "core/json_write.h"

namespace quorvil::account_switch {
namespace {

// The body's `error` when it is a text, else the whole body.
std::string waitlist_detail(const std::string& body) {
  // A refusal need not be JSON, so parsing must not fail the call: a plain "try later" comes back
  // whole, while {"error":"full"} gives "full".
  auto parsed = core::parse_json_bounded_or_discarded<core::Json>(body);
  if (!parsed.is_discarded() && parsed.is_object()) {
    auto error = parsed.find("error");
    if (error != parsed.end() && error->is_string()) return error->get<std::string>();
  }
  return body;
}

}  // namespace

core::Task<core::Result<core::Json>> submit_waitlist(std::string serverBaseUrl, WaitlistRequest request,
                                                     std::shared_ptr<account::AuthState> state) {
  auto token = QV_CO_TRY(account::read_signed_in_token(*state));
  QV_CO_TRY(check_server_base(serverBaseUrl));
  auto call = account::product_call("POST", account::trim_trailing_slashes(serverBaseUrl) + "/api/waitlist",
                                    core::to_json_value(request));
  auto sent = co_await account::send_product_call(*state, std::move(token), std::move(call), std::string("waitlist"));
  auto reply = QV_CO_TRY(std::move(sent));
  // The body of a success is not read, so its content cannot make the command fail.
  if (reply.success()) co_return core::Json(nullptr);
  co_return core::fail(
      fmt::format("waitlist failed ({}): {}", core::net::status_text(reply.status), waitlist_detail(reply.body)));
}

}  // namespace quorvil::account_switch
