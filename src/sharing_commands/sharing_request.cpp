/*
 * Maps an operation's name to an HTTP method, path and body, and sends the request for the
 * expected user. The steps of `sharing_request` depend on their order: the id is checked before it
 * becomes part of a path, and a delivery's package is checked and rewritten before the check seam
 * sees the body. The body is moved into the call only after that, and a failure at any of these
 * steps means nothing is sent.
 */
#include "sharing_commands/sharing_request.h"

#include <nlohmann/json.hpp>

#include <ctime>

#include "core/net/url.h"
#include "host/check_seam.h"
#include "sharing/package_validation.h"
#include "sharing/share_links.h"
#include "sharing_commands/sharing_transport.h"
#include "storage/account_switch_lock.h"

namespace quorvil::sharing_commands {
namespace {

// With `None`, a body the caller passed is dropped, not refused.
enum class Body { None, Given };

struct Operation {
  std::string_view name;
  std::string_view method;
  std::string_view path;    // the id goes after it
  std::string_view suffix;  // after the id
  Body body;
  // Rows that need an id have a path ending in a slash, since the id is appended directly:
  // "discardDelivery" with id X gives "/api/session-deliveries/X/discard".
  bool needs_id;
};

// "listShares" has no row because its path depends on the body; `sharing_call` handles it before
// the table.
constexpr Operation kOperations[] = {
    {"createShare", "POST", "/api/shares", "", Body::Given, false},
    {"updateShare", "PATCH", "/api/shares/", "", Body::Given, true},
    {"revokeShare", "DELETE", "/api/shares/", "", Body::None, true},
    {"listDeliveries", "GET", "/api/session-deliveries", "", Body::None, false},
    {"sentDeliveries", "GET", "/api/session-deliveries?direction=sent", "", Body::None, false},
    {"pendingDeliveries", "GET", "/api/session-deliveries?pending=true", "", Body::None, false},
    {"createDelivery", "POST", "/api/session-deliveries", "", Body::Given, false},
    {"resolveRecipient", "POST", "/api/session-deliveries/recipient", "", Body::Given, false},
    {"acceptDelivery", "POST", "/api/session-deliveries/", "/accept", Body::Given, true},
    {"discardDelivery", "POST", "/api/session-deliveries/", "/discard", Body::Given, true},
    {"revokeDelivery", "DELETE", "/api/session-deliveries/", "", Body::None, true},
};

// A missing body, or a key that is not a string, gives an empty `sourceKey` parameter. Encoding
// keeps the key in one parameter: "a&b" becomes "a%26b".
std::string source_key_query(const std::optional<core::Json>& body) {
  std::string key;
  if (body && body->is_object()) {
    auto found = body->find("sourceKey");
    if (found != body->end() && found->is_string()) key = found->get<std::string>();
  }
  return "/api/shares?sourceKey=" + core::net::form_urlencode(key);
}

}  // namespace

core::Result<SharingCall> sharing_call(std::string_view operation, std::string_view id, std::optional<core::Json> body) {
  if (operation == "listShares") return SharingCall{"GET", source_key_query(body), std::nullopt};
  for (const auto& known : kOperations) {
    if (known.name != operation) continue;
    // Leaves the loop for the failure below, so a missing id gives the same text as an unknown
    // operation.
    if (known.needs_id && id.empty()) break;
    std::string path(known.path);
    if (known.needs_id) path += std::string(id) + std::string(known.suffix);
    // A row that takes a body passes an absent one on as absent; it is not refused here.
    return SharingCall{std::string(known.method), std::move(path),
                       known.body == Body::Given ? std::move(body) : std::nullopt};
  }
  return core::fail(std::string(kUnsupportedOperation));
}

core::Result<core::Json> checked_delivery_body(std::optional<core::Json> body) {
  // The `contains` test matters for the lookup below: `[]` on a mutable object would insert a null
  // member.
  if (!body || !body->is_object() || !body->contains("package")) return core::fail(std::string(kMissingPackage));
  auto package = QV_TRY(sharing::shared_session_package_from_value((*body)["package"]));
  QV_TRY(sharing::validate_shared_session_package(package));
  // Refused even when the package has no notes, which is stricter than `import_shared_package`.
  // The package is then written back from its typed form, while the body's other members stay as
  // they came.
  if (package.summary_speaker_names_stale) return core::fail(std::string(kStaleSummary));
  (*body)["package"] = sharing::shared_session_package_to_value(package);
  return std::move(*body);
}

core::Task<core::Result<core::Json>> sharing_request(std::string operation, std::optional<std::string> id,
                                                     std::optional<core::Json> body, std::int64_t expectedUserId,
                                                     std::shared_ptr<account::AuthState> auth) {
  // A check may refuse every sharing request before anything is asked.
  if (auto refusal = host::check_seam().refuse_sharing_request()) co_return core::fail(std::move(*refusal));
  // Held until the coroutine returns, so the user check, the request and its reply fall under one
  // guard.
  auto guard = co_await storage::acquire_account_switch_read_guard();
  QV_CO_TRY(check_expected_user(expectedUserId));
  const std::string target = id.value_or("");
  // An empty id passes here, and `sharing_call` refuses it where one is needed. The UUID form
  // keeps slashes and question marks out of the path.
  if (!target.empty() && !sharing::parse_uuid(target)) co_return core::fail(std::string(kInvalidShareId));
  if (operation == "createDelivery") body = QV_CO_TRY(checked_delivery_body(std::move(body)));
  // A check may refuse the request or watch it to its reply.
  const auto ticket = QV_CO_TRY(host::check_seam().admit_sharing_request(operation, target, body, expectedUserId));
  // An allowed request always names a known operation (and a revocation its share's id).
  auto call = QV_CO_TRY(sharing_call(operation, target, std::move(body)));
  // `auth` is dereferenced and must not be null.
  auto result =
      co_await send_sharing_request(*auth, std::move(call.method), std::move(call.path), std::move(call.body));
  if (ticket.watched) {
    // `base` is kept in a local because the view passed below points into it; without a base the
    // observer gets an empty view.
    const auto base = sharing_server_base();
    host::check_seam().observe_sharing_outcome(ticket, operation, result,
                                               base ? std::string_view(*base) : std::string_view(),
                                               static_cast<std::int64_t>(std::time(nullptr)));
  }
  co_return result;
}

}  // namespace quorvil::sharing_commands
