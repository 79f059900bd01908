// The developer's debug server: in dev mode, GET pages of the account's meetings and of one
// meeting's artifacts on 127.0.0.1, for this user's own programs only (see
// loopback_admission.h; anyone else is answered 403 "forbidden"). One request is answered at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/net/http_server.h"

namespace quorvil::local_servers {

struct DebugHttpOptions {
  std::uint16_t port = 4899;
  core::net::HttpPeerLookup peer_uid;
  std::uint32_t own_uid = 0;
};

// The kernel's lookup and this process's uid.
DebugHttpOptions debug_http_options(std::uint16_t port);

core::Result<std::unique_ptr<core::net::HttpServer>> serve_debug_http(DebugHttpOptions options);

// The set-up hook's step: serves for the life of the process and writes "[debug-http]
// listening on http://127.0.0.1:<port>/debug/session/<session_id>/artifacts" to standard error,
// or "[debug-http] failed to bind 127.0.0.1:<port>: " and the error.
void start_debug_http_server(std::uint16_t port);

}  // namespace quorvil::local_servers
