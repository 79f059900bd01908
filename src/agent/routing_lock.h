// The lock that keeps rewrites of a running agent server's routing apart from its users.
#pragma once

#include <string>

#include "core/async_lock.h"

namespace quorvil::agent {

// The routing lock of the server at `base_url`, one per address for the life of the process:
// its read side while the routing or a job registration is used or checked, its write side
// while one is written.
core::AsyncRwLock& sidecar_routing_lock(const std::string& base_url);

// While held, the routing of the server stays as it was made; dropping it releases it.
using RoutingHold = core::AsyncRwLock::ReadGuard;

}  // namespace quorvil::agent
