// The managed account state: the sign-in token store and the application's shared HTTP
// client, through which every account request goes.
#pragma once

#include <memory>

#include "account/token_store.h"

namespace quorvil::core::net {
class HttpClient;
}

namespace quorvil::account {

struct AuthState {
  std::shared_ptr<TokenStore> token_store;
  std::shared_ptr<core::net::HttpClient> http_client;
};

}  // namespace quorvil::account
