// The targets and message openings of the agent server's start decisions, health probes and
// routing checks: written by the start, the probe and the routing compare, and recognised by
// the readers of the application log, so both sides name each one constant.
#pragma once

#include <string_view>

namespace quorvil::agent {

inline constexpr std::string_view kStartTarget = "quorvil::agent::start";
inline constexpr std::string_view kHealthTarget = "quorvil::agent::health";
inline constexpr std::string_view kRoutingTarget = "quorvil::agent::routing";

inline constexpr std::string_view kStartReplace = "[dev-479] start() -> REPLACE";
inline constexpr std::string_view kStartAdopt = "[dev-479] start() -> ADOPT";
inline constexpr std::string_view kStartHealAndSpawn = "[dev-479] start() -> HEAL+SPAWN";
inline constexpr std::string_view kHealthCheckFailed = "Opencode health check failed";
inline constexpr std::string_view kRoutingMismatch = "[dev-479] routing mismatch:";
// Inside a routing mismatch: the provider's key differs (only the two lengths follow).
inline constexpr std::string_view kApiKeyDiffers = " apiKey differs (";

}  // namespace quorvil::agent
