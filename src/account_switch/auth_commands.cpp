#include "account_switch/auth_commands.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "account/account_check.h"
#include "account/account_status.h"
#include "account/product_request.h"
#include "account_switch/account_activation.h"
#include "account_switch/busy_check.h"
#include "core/json_depth.h"
#include "core/log.h"
#include "core/net/http_client.h"
#include "platform/desktop_open/desktop_open.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"

namespace quorvil::account_switch {
namespace {

using account::kAuthTarget;

// The switch registered at start (with its options), else the switch itself.
core::Task<core::Status> switch_account(const host::AppHandle& app, std::optional<std::int64_t> target, bool announce) {
  auto registered = app.states ? app.states->try_state<account::AccountActivation>() : nullptr;
  if (registered) co_return co_await registered->activate(target, announce);
  co_return co_await activate_account(target, app, announce);
}

// Logout's call to the server: its end-session page, if it names one; every failure only
// ends this step.
core::Task<void> sign_out_at_server(account::AuthState& state, const std::string& base, const std::string& token,
                                    account::BrowserOpener opener) {
  if (!state.http_client) co_return;
  auto request = account::account_request("POST", account::trim_trailing_slashes(base) + "/api/auth/logout", token);
  auto sent = co_await state.http_client->send(std::move(request));
  if (!sent) co_return;
  auto body = core::parse_json_bounded_or_discarded<core::Json>(sent->body);
  if (body.is_discarded() || !body.is_object()) co_return;
  auto end = body.find("endSessionUrl");
  if (end == body.end() || end->is_null()) co_return;
  if (!end->is_string() || end->get<std::string>().empty()) co_return;
  auto opened = co_await open_off_runtime(std::move(opener), end->get<std::string>());
  if (!opened) {
    core::log::warn(kAuthTarget, fmt::format("desktop-logout: opening IdP end-session URL failed: {}", opened.error().message));
  }
}

}  // namespace

account::BrowserOpener browser_opener(const host::AppHandle& app) {
  auto settings = app.states ? app.states->try_state<DesktopLoginSettings>() : nullptr;
  if (settings && settings->opener) return settings->opener;
  return [](const std::string& url) { return platform::open_in_default_browser(url); };
}

static std::chrono::milliseconds callback_wait(const host::AppHandle& app) {
  auto settings = app.states ? app.states->try_state<DesktopLoginSettings>() : nullptr;
  return settings ? settings->callback_wait : account::kLoginCallbackWait;
}

core::Task<core::Status> open_off_runtime(account::BrowserOpener opener, std::string url) {
  auto open_page = [opener = std::move(opener), url = std::move(url)] { return opener(url); };
  co_return co_await core::Runtime::global().run_blocking(std::move(open_page));
}

core::Status check_server_base(std::string_view server_base_url) {
  auto configured = settings::resolve_server_base_url();
  if (!configured) return std::unexpected(configured.error());
  if (account::trim_trailing_slashes(server_base_url) != account::trim_trailing_slashes(*configured)) {
    return core::fail(std::string(kNotConfiguredServer));
  }
  return core::ok();
}

core::Result<std::string> get_server_base_url() { return settings::resolve_server_base_url(); }

core::Task<core::Result<core::Json>> start_login(std::string serverBaseUrl, std::shared_ptr<account::AuthState> state,
                                                 std::shared_ptr<settings::AuthConfigState> authConfig,
                                                 host::AppHandle app) {
  account::log_login_phase("command_entered");
  QV_CO_TRY(check_server_base(serverBaseUrl));
  auto busy = co_await check_account_switch_allowed(app);
  if (busy) co_return core::fail(std::move(*busy));
  account::log_login_phase("account_guard_passed");
  // Kept to be put back when the switch after the sign-in is refused.
  auto previous = QV_CO_TRY(state->token_store->load());
  auto signed_in = co_await account::run_desktop_login(serverBaseUrl, browser_opener(app), state->token_store,
                                                       state->http_client, {callback_wait(app)});
  auto login = QV_CO_TRY(std::move(signed_in));
  state->status_generation.fetch_add(1, std::memory_order_seq_cst);
  if (storage::active_account_scope() != login.user_id) {
    account::log_login_phase("switching_account");
    auto switched = co_await switch_account(app, login.user_id, true);
    if (!switched) {
      if (previous) {
        (void)state->token_store->save(*previous);
      } else {
        (void)state->token_store->remove();
      }
      co_return std::unexpected(switched.error());
    }
  }
  if (authConfig) {
    authConfig->set(settings::AuthRuntimeConfig{settings::RoutingMode::VelterandServer,
                                                settings::CredentialSource::DesktopLoginToken});
  }
  account::log_login_phase("completed");
  core::Json answer = core::Json::object();
  answer["userId"] = login.user_id;
  answer["expiresAt"] = login.expires_at;
  co_return answer;
}

core::Task<core::Result<core::Json>> auth_status(std::string serverBaseUrl, std::optional<bool> forceRefresh,
                                                 std::shared_ptr<account::AuthState> state, host::AppHandle app) {
  QV_CO_TRY(check_server_base(serverBaseUrl));
  auto checked = co_await account::check_auth_status(state, serverBaseUrl, forceRefresh.value_or(false), app);
  auto status = QV_CO_TRY(std::move(checked));
  co_return account::auth_status_json(status);
}

core::Task<core::Result<core::Json>> logout(std::string serverBaseUrl, std::shared_ptr<account::AuthState> state,
                                            host::AppHandle app) {
  QV_CO_TRY(check_server_base(serverBaseUrl));
  auto switched = co_await switch_account(app, std::nullopt, false);
  QV_CO_TRY(std::move(switched));
  auto token = QV_CO_TRY(state->token_store->load());
  // Advanced before the delete: no signed-in answer is served once no account is active.
  state->status_generation.fetch_add(1, std::memory_order_seq_cst);
  if (token) co_await sign_out_at_server(*state, serverBaseUrl, *token, browser_opener(app));
  QV_CO_TRY(state->token_store->remove());
  if (app.shell) (void)app.shell->emit_all("auth:logout", nullptr);
  co_return core::Json(nullptr);
}

}  // namespace quorvil::account_switch
