// The account check: reads the sign-in token, asks the product server's "/api/auth/check"
// with it and keeps the local account in step with the answer (a rejected token signs the
// program out, another user is activated). Signed-in answers are kept for 5 seconds per base
// address and generation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "account/account_status.h"
#include "account/auth_state.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::account {

// The account switch, as the account check reaches it: registered as managed state at start
// by the layer that owns the switch. Answers nothing, or the refusal ("busy:chat", ...).
class AccountActivation {
 public:
  virtual ~AccountActivation() = default;
  virtual core::Task<core::Status> activate(std::optional<std::int64_t> target, bool announce) = 0;
};

inline constexpr std::string_view kAuthTarget = "quorvil_lib::commands::auth";
inline constexpr std::string_view kDiagnosticsTarget = "quorvil_diagnostics";

// The check with its cache. A failing token store fails with its text; no token answers the
// signed-out status without a request; `force_refresh` moves the generation first.
core::Task<core::Result<AuthStatus>> check_auth_status(std::shared_ptr<AuthState> state, std::string server_base,
                                                       bool force_refresh, host::AppHandle app);

// One uncached request with its sign-out and activation effects; `server_base` without
// trailing slashes.
core::Task<core::Result<AuthStatus>> fetch_auth_check(std::shared_ptr<AuthState> state, std::string server_base,
                                                      std::string token, host::AppHandle app);

}  // namespace quorvil::account
