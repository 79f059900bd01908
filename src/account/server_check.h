// The account endpoint of the product server, "/api/auth/check", read as far as the credit
// figures go. One uncached request; the token travels only in the Authorization header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_status.h"
#include "core/error.h"
#include "core/runtime.h"

namespace quorvil::core::net {
class HttpClient;
}

namespace quorvil::account {

struct ServerCredit {
  std::optional<std::int64_t> user_id;
  std::optional<std::int64_t> wallet_credits;
  std::optional<std::int64_t> remain_quota;
  std::optional<bool> unlimited_quota;
};

enum class ServerCheckOutcome { SignedIn, TokenRejected };

struct ServerCheckReply {
  ServerCheckOutcome outcome = ServerCheckOutcome::SignedIn;
  ServerCredit credit;
};

// Reads a 2xx body: integers must be JSON integers, flags JSON booleans; absent and null are
// absent; other keys are ignored.
core::Result<ServerCredit> read_server_credit(std::string_view body);

// GET "{base}/api/auth/check" with the bearer token. 401/403: TokenRejected; another non-2xx
// status fails with "auth check failed: {status}".
core::Task<core::Result<ServerCheckReply>> fetch_server_check(std::shared_ptr<core::net::HttpClient> client,
                                                              std::string server_base, std::string token);

}  // namespace quorvil::account
