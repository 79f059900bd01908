// The local servers the set-up hook starts answer until the process ends.
#pragma once

#include <memory>

#include "core/net/http_server.h"

namespace quorvil::local_servers {

void keep_for_process(std::unique_ptr<core::net::HttpServer> server);

}  // namespace quorvil::local_servers
