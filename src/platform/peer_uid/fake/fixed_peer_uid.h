// A peer-uid lookup that answers one fixed value (a uid, or none) for every connection.
#pragma once

#include <cstdint>
#include <optional>

#include "core/net/http_server.h"

namespace quorvil::platform {

inline core::net::HttpPeerLookup fixed_peer_uid(std::optional<std::uint32_t> uid) {
  return [uid](const core::net::HttpConnectionEnds&) { return uid; };
}

}  // namespace quorvil::platform
