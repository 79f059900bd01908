// Who is at the other end of a loopback TCP connection: the local user that owns the
// connecting socket, as the kernel's socket table tells it.
#pragma once

#include <cstdint>
#include <optional>

#include "core/net/http_server.h"

namespace quorvil::platform {

// The uid owning the socket bound to `ends.remote_*` and connected to `ends.local_*` (both
// IPv4 loopback); none when the kernel knows no such socket or cannot be asked.
std::optional<std::uint32_t> loopback_peer_uid(const core::net::HttpConnectionEnds& ends);

}  // namespace quorvil::platform
