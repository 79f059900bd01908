#include "account/account_check.h"

#include <fmt/format.h>

#include <chrono>

#include "account/product_request.h"
#include "core/log.h"
#include "core/net/http_client.h"
#include "storage/account_scope.h"

namespace quorvil::account {
namespace {

std::int64_t check_elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

core::Task<core::Status> activate(const host::AppHandle& app, std::optional<std::int64_t> target) {
  auto switcher = app.states ? app.states->try_state<AccountActivation>() : nullptr;
  if (!switcher) co_return core::fail("the account switch is not available");
  co_return co_await switcher->activate(target, true);
}

core::Task<AuthStatus> token_rejected(std::shared_ptr<AuthState> state, const host::AppHandle& app, int status) {
  core::log::warn(kAuthTarget, "[DEV-484] auth/check rejected the token (expired or revoked)", {{"status", status}});
  if (storage::active_account_scope()) {
    auto switched = co_await activate(app, std::nullopt);
    if (!switched) {
      core::log::warn(kAuthTarget, "[DEV-484] account-switch refused (job mid-write); keyring token KEPT for the next retry");
      co_return AuthStatus{};
    }
  }
  const bool cleared = static_cast<bool>(state->token_store->remove());
  core::log::warn(kAuthTarget, "[DEV-484] keyring cleared; every retry returns unauthenticated until re-login",
                  {{"cleared_ok", cleared}});
  co_return AuthStatus{};
}

}  // namespace

core::Task<core::Result<AuthStatus>> fetch_auth_check(std::shared_ptr<AuthState> state, std::string server_base,
                                                      std::string token, host::AppHandle app) {
  if (!state->http_client) co_return core::fail("no HTTP client");
  auto request = account_request("GET", server_base + "/api/auth/check", token);
  const std::string url = request.url;
  const auto started = std::chrono::steady_clock::now();
  auto sent = co_await state->http_client->send(std::move(request));
  if (!sent) {
    auto text = core::net::describe_http_error(sent.error());
    core::log::error(kAuthTarget, fmt::format("[DEV-484] auth/check failed: {}", text),
                     {{"elapsed_ms", check_elapsed_ms(started)}, {"url", url}});
    co_return core::fail(std::move(text));
  }
  core::log::debug(kDiagnosticsTarget, "auth/check responded", {{"elapsed_ms", check_elapsed_ms(started)}, {"status", sent->status}});
  if (sent->status == 401 || sent->status == 403) co_return co_await token_rejected(state, app, sent->status);
  if (!sent->success()) {
    auto text = refused_reply_text(sent->status, sent->body);
    core::log::error(kAuthTarget, fmt::format("[DEV-484] auth/check returned an error status: {}", text),
                     {{"status", sent->status}});
    co_return core::fail(fmt::format("auth check failed: {}", text));
  }
  auto status = read_server_check(sent->body);
  if (!status) {
    core::Error decoding{status.error().message, std::string(core::net::kErrorFailed)};
    auto text = core::net::describe_http_error(decoding);
    core::log::error(kAuthTarget, fmt::format("[DEV-484] auth/check body did not parse: {}", text));
    co_return core::fail(std::move(text));
  }
  core::log::debug(kDiagnosticsTarget, "auth/check authenticated");
  if (auto user = status->user_id(); user && storage::active_account_scope() != user) {
    (void)co_await activate(app, *user);
  }
  co_return std::move(*status);
}

core::Task<core::Result<AuthStatus>> check_auth_status(std::shared_ptr<AuthState> state, std::string server_base,
                                                       bool force_refresh, host::AppHandle app) {
  auto token = state->token_store->load();
  if (!token) {
    core::log::error(kAuthTarget, fmt::format("[DEV-484] auth/check skipped: keyring read failed: {}", token.error().message));
    co_return std::unexpected(token.error());
  }
  if (!*token) {
    core::log::debug(kDiagnosticsTarget, "auth/check skipped: no stored token");
    co_return AuthStatus{};
  }
  const std::string base = trim_trailing_slashes(server_base);
  if (force_refresh) state->status_generation.fetch_add(1, std::memory_order_seq_cst);
  auto guard = co_await state->status_cache_lock.lock();
  const std::uint64_t generation = state->status_generation.load(std::memory_order_seq_cst);
  if (const auto& cached = state->status_cache; cached && cached->generation == generation &&
                                                cached->server_base == base &&
                                                std::chrono::steady_clock::now() - cached->stored_at < state->status_cache_ttl) {
    core::log::debug(kAuthTarget, "[DEV-489] auth/check served from cache");
    co_return cached->answer;
  }
  auto answer = co_await fetch_auth_check(state, base, **token, app);
  if (!answer) co_return answer;
  if (answer->authenticated && state->status_generation.load(std::memory_order_seq_cst) == generation) {
    state->status_cache = CachedAuthStatus{*answer, base, std::chrono::steady_clock::now(), generation};
  } else {
    state->status_cache.reset();
  }
  co_return answer;
}

}  // namespace quorvil::account
