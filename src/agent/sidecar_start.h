// Before any agent work: make sure that the right agent server listens on the service's
// port. A healthy server started by this process for the signed-in account, with the routing
// this service expects, is adopted; a healthy one of its own that does not match is replaced;
// when nothing healthy answers, its own stale opencode listeners are reaped and a new server
// is spawned through the sidecar manager. A port held by a process this program did not start
// fails the start ("Port {} is held by another program's agent server; choose another port
// with [opencode] port in the key file", or "another program" when it is no agent server): that
// process is never signalled, adopted or sent a key. One start runs at a time in the process.
#pragma once

#include "agent/agent_sessions.h"
#include "agent/opencode_agent_service.h"
#include "core/runtime.h"

namespace quorvil::agent {

// A service that carries a configuration error (a model job whose route failed) fails with
// it at once. Otherwise the decision above, or a self-check's strict flow (which never adopts,
// replaces or reaps a listener it does not own): the standalone one when the service carries
// a standalone root, the capture one, behind the seam's refusal of confined agent work, while
// the seam confines it.
core::Task<AgentResult<void>> start(OpencodeAgentService service);

// Forgets the account scope the managed server was started under and stops it through the
// manager; a manager error (no such server managed) is logged and answered.
core::Task<AgentResult<void>> stop(OpencodeAgentService service);

// Seeds the shared package cache, stops the server the manager holds (wherever it listens),
// then registers the service's launch description with the manager and starts it (the grants
// file reset to "[]" first); records the account scope on success. When the manager's start
// fails but a server this program started answers health on the port, it is taken as running
// externally; another program's fails the start as above.
core::Task<AgentResult<void>> spawn_sidecar(OpencodeAgentService service);

}  // namespace quorvil::agent
