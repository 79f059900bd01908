// Who owns the agent server on a service's port: the checks that the listener is the manager's
// child, started for the account signed in now, and carrying the routing this service expects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/agent_error.h"
#include "agent/opencode_agent_service.h"
#include "core/runtime.h"

namespace quorvil::agent {

// The manager's "opencode" child listens on the service's port and was started under the
// account scope active now. A listener inspection that fails is an error ("Cannot inspect
// managed sidecar listener"), never a plain false.
core::Task<AgentResult<bool>> check_sidecar_scope(OpencodeAgentService service);

// The same, refused with "Account changed before job startup; retry the operation" when the
// active account is not the one the service was built for, before or after the check.
core::Task<AgentResult<bool>> guarded_sidecar_scope_check(OpencodeAgentService service);

// The guarded check, refused first with the filesystem guard's error.
core::Task<AgentResult<bool>> sidecar_owned_by_current_scope(OpencodeAgentService service);

// The feature self-check's ownership probe: none when the server on the port is ours for the
// current account, else "owned_sidecar_required" (someone else's) or
// "sidecar_ownership_unavailable" (the guard failed, the account changed, no inspection).
core::Task<std::optional<std::string_view>> check_owned_sidecar(OpencodeAgentService service);

// Only a server in the private home (OPENCODE_PURE) is compared: it must be ours, for this
// account, and its /config (read for `directory`) must carry the service's routing.
core::Task<AgentResult<bool>> running_sidecar_matches_expected_state(OpencodeAgentService service,
                                                                     std::string directory);

}  // namespace quorvil::agent
