/*
 * Asks the server up to two questions before a recording: the wallet first, and the plan only when
 * the wallet is exhausted. An empty result lets the recording start; a missing client, token,
 * server address or wallet answer ends the check that way, with a log line. A refusal needs both
 * an exhausted wallet and a plan answer of None.
 */
#include "recording/credit_preflight.h"

#include "account/auth_state.h"
#include "account/product_request.h"
#include "account/subscription.h"
#include "core/log.h"
#include "diagnostics/console_trace.h"
#include "settings/api_keys_config.h"

namespace quorvil::recording {
namespace {

constexpr const char* kCreditPreflightLog = "quorvil::recording::credit_preflight";

enum class Allowance { Left, None, Unknown };

// The plan's allowance once the wallet is empty: a reply that does not arrive is unknown (the
// recording may start); a refused or unreadable one counts as none.
core::Task<Allowance> plan_allowance(const account::AuthState& auth, std::string base, std::string token) {
  // Trimming keeps a base that ends in a slash from giving a double slash in the path.
  auto call = account::product_call("GET", account::trim_trailing_slashes(base) + "/api/desktop/subscription/self");
  auto sent = co_await account::send_product_call(auth, std::move(token), std::move(call),
                                               std::string("subscription status"));
  if (!sent) {
    core::log::warn(kCreditPreflightLog, "subscription status could not be read; the recording may start",
                    {{"error", sent.error().message}});
    co_return Allowance::Unknown;
  }
  // A reply with a failing status did arrive, so it counts as None, where a failed send counts as
  // Unknown.
  if (!sent->success()) co_return Allowance::None;
  auto status = account::read_subscription_status(sent->body);
  if (!status) co_return Allowance::None;
  if ((*status)["unlimited"] == true) co_return Allowance::Left;
  // The remainder is read only when has_allowance is true; true with 0 remaining still gives None.
  const bool left = (*status)["has_allowance"] == true && (*status)["monthly_remaining"].get<std::int64_t>() > 0;
  co_return left ? Allowance::Left : Allowance::None;
}

}  // namespace

// Both figures have to be used up: wallet 0 with quota 5 is not exhausted, wallet 0 with quota -3
// is.
bool credit_exhausted(const account::ServerCredit& credit) {
  if (credit.unlimited_quota.value_or(false)) return false;
  if (!credit.wallet_credits || !credit.remain_quota) return false;
  return *credit.wallet_credits <= 0 && *credit.remain_quota <= 0;
}

core::Task<std::optional<CreditRefusal>> preflight_recording_credit(host::AppHandle app) {
  auto auth = app.states->try_state<account::AuthState>();
  if (!auth || !auth->token_store || !auth->http_client) {
    core::log::warn(kCreditPreflightLog, "credit check skipped: no account client");
    co_return std::nullopt;
  }
  auto token = auth->token_store->load();
  // Covers a failed load, no stored token and an empty one alike.
  if (!token || !*token || (*token)->empty()) {
    core::log::info(kCreditPreflightLog, "credit check skipped: no sign-in token");
    co_return std::nullopt;
  }
  auto base = settings::resolve_server_base_url();
  if (!base) {
    core::log::warn(kCreditPreflightLog, "credit check skipped", {{"error", base.error().message}});
    co_return std::nullopt;
  }
  auto reply = co_await account::fetch_server_check(auth->http_client, *base, **token);
  if (!reply) {
    core::log::warn(kCreditPreflightLog, "credit check could not reach the server; the recording may start",
                    {{"error", reply.error().message}});
    co_return std::nullopt;
  }
  if (reply->outcome != account::ServerCheckOutcome::SignedIn) {
    core::log::warn(kCreditPreflightLog, "credit check: the server rejected the sign-in token");
    co_return std::nullopt;
  }
  if (!credit_exhausted(reply->credit)) co_return std::nullopt;
  // Unknown passes just as Left does, so an unreachable plan status does not block.
  if (co_await plan_allowance(*auth, *base, **token) != Allowance::None) co_return std::nullopt;
  diagnostics::trace_line("[preflight] blocking recording: wallet and subscription exhausted", core::log::Level::Info);
  co_return CreditRefusal{std::string(kInsufficientCreditCode), std::string(kInsufficientCreditMessage)};
}

}  // namespace quorvil::recording
