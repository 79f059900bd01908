// The product-server credentials a server-routed recording needs: the server's address from
// the provider key file and the desktop sign-in token.
#pragma once

#include <string>

#include "core/error.h"
#include "host/app_handle.h"

namespace quorvil::account {

struct ServerCredentials {
  std::string base_url;
  std::string token;

  friend bool operator==(const ServerCredentials&, const ServerCredentials&) = default;
};

core::Result<ServerCredentials> resolve_server_credentials(const host::AppHandle& app);

}  // namespace quorvil::account
