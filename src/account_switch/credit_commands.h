// Credit without payment: the account's starter credit and a redemption code. Each is one
// authenticated POST to the product server the front end names (it must be the configured
// one); a success outdates the cached account check and tells every window
// "auth:credit_changed".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "account/auth_state.h"
#include "core/error.h"
#include "core/json.h"
#include "core/net/http_client.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::account_switch {

inline constexpr std::string_view kCreditChangedEvent = "auth:credit_changed";

// A 2xx body read as {"quotaAdded": signed 64-bit integer}; other members are ignored.
core::Result<std::int64_t> read_quota_added(const core::net::HttpResponse& reply);

core::Task<core::Result<core::Json>> claim_free_credit(std::string serverBaseUrl,
                                                       std::shared_ptr<account::AuthState> state, host::AppHandle app);
core::Task<core::Result<core::Json>> apply_redemption(std::string serverBaseUrl, std::string code,
                                                      std::shared_ptr<account::AuthState> state, host::AppHandle app);

}  // namespace quorvil::account_switch
