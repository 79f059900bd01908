// The account commands of the front end: the sign-in through the browser, the account
// status, sign-out, the avatar and the product server's address. The token is only ever sent
// to the configured product server: a `serverBaseUrl` that is not it is refused before the
// token is read.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/auth_state.h"
#include "account/desktop_login.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "settings/settings_state.h"

namespace quorvil::account_switch {

inline constexpr std::string_view kNotConfiguredServer = "serverBaseUrl is not the configured product server";

// How long the sign-in waits for the browser (a test setting may shorten it), and how the
// browser is opened.
struct DesktopLoginSettings {
  std::chrono::milliseconds callback_wait = account::kLoginCallbackWait;
  account::BrowserOpener opener;  // empty: the default browser
};

// `serverBaseUrl` without trailing slashes is the configured base without them, else the
// refusal above (or the key file's error).
core::Status check_server_base(std::string_view server_base_url);

core::Result<std::string> get_server_base_url();

// The browser of the account's pages: the one a test registered, else the default browser.
account::BrowserOpener browser_opener(const host::AppHandle& app);
// The opener waits a little for xdg-open, so it runs on the blocking pool.
core::Task<core::Status> open_off_runtime(account::BrowserOpener opener, std::string url);

core::Task<core::Result<core::Json>> start_login(std::string serverBaseUrl, std::shared_ptr<account::AuthState> state,
                                                 std::shared_ptr<settings::AuthConfigState> authConfig,
                                                 host::AppHandle app);

core::Task<core::Result<core::Json>> auth_status(std::string serverBaseUrl, std::optional<bool> forceRefresh,
                                                 std::shared_ptr<account::AuthState> state, host::AppHandle app);

core::Task<core::Result<core::Json>> logout(std::string serverBaseUrl, std::shared_ptr<account::AuthState> state,
                                            host::AppHandle app);

}  // namespace quorvil::account_switch
