// The time limits of one agent turn, besides the service's activity timeout (the turn guard's
// no-progress limit). Fixed in the product; tests shorten them.
#pragma once

#include <chrono>

#include "agent/turn_guard.h"

namespace quorvil::agent {

struct TurnLimits {
  // The turn guard's limits; its no-progress limit is always the service's activity timeout.
  TurnGuardLimits guard;
  // Whole message request.
  std::chrono::milliseconds request_ceiling{std::chrono::seconds(3600)};
  // Each of the configuration reads before the message.
  std::chrono::milliseconds snapshot_limit{std::chrono::seconds(5)};
  // Between the aborts of a cancelled turn whose request is still open.
  std::chrono::milliseconds abort_interval{std::chrono::seconds(1)};
  // The history search that decides whether a reply continues the turn after a compaction.
  std::chrono::milliseconds correlation_limit{std::chrono::seconds(15)};
};

}  // namespace quorvil::agent
