// The managed account state: the sign-in token store, the application's shared HTTP client
// through which every account request goes, and the account check's generation counter and
// its one cached answer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "account/account_status.h"
#include "account/token_store.h"
#include "core/async_lock.h"

namespace quorvil::core::net {
class HttpClient;
}

namespace quorvil::account {

struct CachedAuthStatus {
  AuthStatus answer;        // always a signed-in one
  std::string server_base;  // trailing slashes removed: the key
  std::chrono::steady_clock::time_point stored_at;
  std::uint64_t generation = 0;  // status_generation read before the request was sent
};

struct AuthState {
  AuthState(std::shared_ptr<TokenStore> store, std::shared_ptr<core::net::HttpClient> client)
      : token_store(std::move(store)), http_client(std::move(client)) {}

  std::shared_ptr<TokenStore> token_store;
  std::shared_ptr<core::net::HttpClient> http_client;
  // Moves forward (sequentially consistent) whenever no cached answer may be served any
  // more: a forced check, a sign-in, a logout.
  std::atomic<std::uint64_t> status_generation{0};
  // Held across the request, so one request serves every check waiting meanwhile.
  core::AsyncMutex status_cache_lock;
  std::optional<CachedAuthStatus> status_cache;  // under status_cache_lock
  std::chrono::steady_clock::duration status_cache_ttl = std::chrono::seconds(5);
};

}  // namespace quorvil::account
