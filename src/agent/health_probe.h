// The quick health probe of the agent server: does anything answer its health route at the
// service's address within 2 s? A server busy with a long turn may fail it; the start
// decision follows a failure with a patient probe of its own.
#pragma once

#include "agent/opencode_agent_service.h"
#include "core/runtime.h"

namespace quorvil::agent {

// GET <base>/global/health with the server password; true for a 2xx answer. Never fails.
core::Task<bool> health_check(OpencodeAgentService service);

}  // namespace quorvil::agent
