// Who may talk to the program's local servers: this user's own programs on this machine, not a
// web page. A caller passes when the socket it connects from belongs to this user, it names the
// server by exactly one Host "127.0.0.1:<port>" or "localhost:<port>" (which a page that
// rebinds a host name of its own cannot send) and it sends no Origin (which every cross-origin
// request from a page carries).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/net/http_server.h"

namespace quorvil::local_servers {

bool is_own_local_caller(const core::net::HttpPeer& peer, const core::net::HttpServerRequest& head,
                         std::uint16_t port, std::uint32_t own_uid);

// Exactly one Host header, naming 127.0.0.1 or localhost (its letter case aside) and `port`.
bool names_loopback_host(const core::net::HttpHeaders& headers, std::uint16_t port);

// Any header named Origin, whatever its value.
bool has_origin(const core::net::HttpHeaders& headers);

// Equal bytes, compared in time that does not depend on where they differ.
bool same_secret(std::string_view given, std::string_view expected);

}  // namespace quorvil::local_servers
