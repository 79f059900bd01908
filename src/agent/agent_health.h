// The quick health probe of the agent server: does it answer at all. A server busy with a
// long turn may fail it.
#pragma once

#include "agent/opencode_agent_service.h"
#include "core/runtime.h"

namespace quorvil::agent {

// GET <base>/global/health within 2 s: true for a 2xx answer; never fails. The server has no
// other health route: any path it does not know is forwarded to its vendor's web service,
// whose answer says nothing about this server.
core::Task<bool> health_check(OpencodeAgentService service);

}  // namespace quorvil::agent
