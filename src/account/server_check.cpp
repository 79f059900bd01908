/*
 * Asks the product server whether the token still holds and reads the account's credit figures
 * from the reply. fetch_server_check sends one GET and sorts the status: a refused token is an
 * ordinary outcome with empty credit, another failure is an error, and a success goes to
 * read_server_credit. That function checks the fields through read_field, which leaves a missing
 * or null one empty.
 */
#include "account/server_check.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "account/product_request.h"
#include "core/json.h"
#include "core/net/http_client.h"

namespace quorvil::account {
namespace {

template <class T>
core::Status read_field(const core::Json& object, const char* key, std::optional<T>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return core::ok();
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return core::fail(fmt::format("invalid type for `{}`, expected a boolean", key));
    out = it->template get<bool>();
  } else {
    if (!it->is_number_integer()) return core::fail(fmt::format("invalid type for `{}`, expected i64", key));
    // JSON integers from 0 up are held unsigned, so 9223372036854775808 would pass the integer
    // test and turn negative in the conversion below.
    if (it->is_number_unsigned() && it->template get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return core::fail(fmt::format("`{}` is out of range for i64", key));
    }
    out = it->template get<std::int64_t>();
  }
  return core::ok();
}

}  // namespace

core::Result<ServerCredit> read_server_credit(std::string_view body) {
  auto read = core::parse_json(body);
  if (!read) return core::fail(fmt::format("error decoding response body: {}", read.error().message));
  const core::Json parsed = std::move(*read);
  if (!parsed.is_object()) return core::fail("error decoding response body: expected an object");
  ServerCredit credit;
  // All four fields are read while the list is built; the loop then reports the first failure in
  // this order.
  for (auto status : {read_field(parsed, "userId", credit.user_id), read_field(parsed, "walletCredits", credit.wallet_credits),
                      read_field(parsed, "remainQuota", credit.remain_quota),
                      read_field(parsed, "unlimitedQuota", credit.unlimited_quota)}) {
    if (!status) return core::fail("error decoding response body: " + status.error().message);
  }
  return credit;
}

core::Task<core::Result<ServerCheckReply>> fetch_server_check(std::shared_ptr<core::net::HttpClient> client,
                                                              std::string server_base, std::string token) {
  if (!client) co_return core::fail("no HTTP client");
  auto request = account_request("GET", trim_trailing_slashes(server_base) + "/api/auth/check", token);
  auto sent = co_await client->send(std::move(request));
  const auto response = QV_CO_TRY(std::move(sent));
  // Returned as a value, not an error, so a caller can tell a rejected token from a check that did
  // not work.
  if (response.status == 401 || response.status == 403) {
    co_return ServerCheckReply{ServerCheckOutcome::TokenRejected, {}};
  }
  if (!response.success()) co_return core::fail(fmt::format("auth check failed: {}", response.status));
  auto credit = QV_CO_TRY(read_server_credit(response.body));
  co_return ServerCheckReply{ServerCheckOutcome::SignedIn, std::move(credit)};
}

}  // namespace quorvil::account
