// The agent service of the agent server a UI self-check started and owns, held beside the check
// state (whose layer cannot name the agent client): held here by the step that starts the
// check's own server, and stopped at the check's finish.
#pragma once

#include <chrono>
#include <optional>

#include "agent/opencode_agent_service.h"
#include "core/runtime.h"

namespace quorvil::selfcheck {

inline constexpr std::chrono::seconds kOwnedServiceStopLimit{20};

// Holds `service` in place of the one held so far; with none, holds nothing.
void hold_owned_agent_service(std::optional<agent::OpencodeAgentService> service);

// A copy taken under the slot's lock.
std::optional<agent::OpencodeAgentService> owned_agent_service();

// Whether the check leaves no agent server of its own running: true with none held; otherwise
// true only when its stop through the sidecar manager succeeded and its health probe then
// finds nothing answering, both within `limit`.
core::Task<bool> stop_owned_agent_service(std::chrono::steady_clock::duration limit = kOwnedServiceStopLimit);

}  // namespace quorvil::selfcheck
