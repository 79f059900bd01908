// The product server's address as model routing uses it, and the account key made from it.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::model_jobs {

inline constexpr std::string_view kInvalidRoutingAddress = "Invalid Quorvil model routing address";
inline constexpr std::string_view kRoutingRequiresHttps = "Quorvil model routing requires HTTPS";

// Trailing "/" and "/v1" endings removed; https, or http on localhost, 127.0.0.1 or [::1]
// only; no user, password, query or fragment. The answer is the trimmed text itself.
core::Result<std::string> normalize_routing_base(std::string_view address);

// base + ":" + the lower-case hex SHA-256 of the token. The key never leaves the process.
std::string routing_account_key(std::string_view base, std::string_view token);

}  // namespace quorvil::model_jobs
