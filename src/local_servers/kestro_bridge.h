// The companion bridge: an HTTP server on 127.0.0.1 through which the companion program
// drives the meeting assistant with a shared bearer token. It admits only this user's own
// programs (see loopback_admission.h) with the token, at most four general requests and one
// digest at a time, and reads no body byte before all of that passed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/net/http_server.h"
#include "local_servers/kestro_routes.h"

namespace quorvil::local_servers {

inline constexpr std::uint16_t kKestroBridgePort = 4898;
inline constexpr std::size_t kKestroMaxBodyBytes = 65536;
inline constexpr std::string_view kKestroUnavailable = "Kestro bridge unavailable: ";

struct KestroBridgeOptions {
  std::string token;
  std::uint16_t port = kKestroBridgePort;
  // The owner of the connecting socket; the kernel's socket table unless a test names one.
  core::net::HttpPeerLookup peer_uid;
  std::uint32_t own_uid = 0;
};

// The defaults of a real start: the fixed port, the kernel's lookup and this process's uid.
KestroBridgeOptions kestro_bridge_options(std::string token);

// Binds and serves; the server answers until it is destroyed or stopped.
core::Result<std::unique_ptr<core::net::HttpServer>> serve_kestro_bridge(KestroBridgeOptions options,
                                                                        KestroRoutes routes);

// The set-up hook's step: binds 127.0.0.1:4898 and serves for the life of the process; a bind
// failure is written to standard error as "Kestro bridge unavailable: " and its text.
void start_kestro_bridge(std::string token, const host::AppHandle& app);

}  // namespace quorvil::local_servers
