// The account's paid plan on the product server: the plans on sale, the account's
// subscription status, a checkout for a plan, the billing portal and a plan change. Each
// command is one authenticated call under "/api/desktop/subscription/"; the addresses are
// answered, the front end opens them. Records keep the server's snake_case keys.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/auth_state.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"

namespace quorvil::account {

inline constexpr std::string_view kNoActiveSubscription = "no active subscription";

// A plan object with its seven keys, defaults filled; wrong types (null included) refuse.
core::Result<core::Json> read_subscription_plan(const core::Json& plan);
// The status body with its seventeen keys in order, defaults filled; the first five required.
core::Result<core::Json> read_subscription_status(std::string_view body);

core::Task<core::Result<core::Json>> get_subscription_plans(std::shared_ptr<AuthState> state);
core::Task<core::Result<core::Json>> get_subscription_status(std::shared_ptr<AuthState> state);
core::Task<core::Result<core::Json>> create_subscription_checkout(std::int64_t planId, std::shared_ptr<AuthState> state);
core::Task<core::Result<core::Json>> change_subscription(std::int64_t planId, std::string action, std::string requestId,
                                                         std::int64_t expectedUserId, std::shared_ptr<AuthState> state);
core::Task<core::Result<core::Json>> create_subscription_portal(std::optional<bool> billingOnly,
                                                                std::optional<std::int64_t> expectedUserId,
                                                                std::shared_ptr<AuthState> state);

}  // namespace quorvil::account
