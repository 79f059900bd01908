// The product-server credentials a server-routed recording needs: the server's address from
// the provider key file and the desktop sign-in token.
#pragma once

#include <string>

#include "app/app_handle.h"
#include "core/error.h"

namespace quorvil::recording {

struct ServerCredentials {
  std::string server_base;
  std::string token;
};

core::Result<ServerCredentials> resolve_server_credentials(const app::AppHandle& app);

}  // namespace quorvil::recording
