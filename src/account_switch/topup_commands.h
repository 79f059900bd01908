// Buying credit: what the product server offers (information and tiers), the price of an
// amount, and the checkout page of a payment provider opened in the browser. Each command is
// one authenticated request to the configured product server; nothing is kept between calls
// and the cached account check is left as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "account/auth_state.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::account_switch {

inline constexpr std::string_view kNoCheckoutUrl = "server did not return a checkout URL";
inline constexpr std::string_view kPaymentRejected = "payment rejected";
inline constexpr std::string_view kQuoteRejected = "quote rejected";

// The path of "stripe", "creem" or "epay" (exact), else nullopt.
std::optional<std::string_view> topup_payment_path(std::string_view provider);

// The checkout address of a 2xx payment reply, or its refusal.
core::Result<std::string> checkout_url_of(const core::Json& reply);

core::Task<core::Result<core::Json>> request_topup_payment(std::string provider, std::int64_t amount,
                                                           std::string paymentMethod,
                                                           std::shared_ptr<account::AuthState> state,
                                                           host::AppHandle app);
core::Task<core::Result<core::Json>> quote_topup_amount(std::int64_t amount, std::shared_ptr<account::AuthState> state);
core::Task<core::Result<core::Json>> get_recharge_tiers(std::shared_ptr<account::AuthState> state);
core::Task<core::Result<core::Json>> get_topup_info(std::shared_ptr<account::AuthState> state);

}  // namespace quorvil::account_switch
