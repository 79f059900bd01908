// The front end's pull of an agent session's events: the agent server's event stream is read
// for a while (the agent client decides how long), each event of the session is published in
// order on the event bridge, which sends it as "opencode:event", and the count is answered.
#pragma once

#include <string>

#include "app/event_bridge.h"
#include "core/json.h"
#include "core/runtime.h"

namespace quorvil::app {

// {"success":true,"data":<events relayed>} or {"success":false,"error":<the stream's error>}.
// The client is built from the key file's agent section (the built-in one when the file
// cannot be read), so it reads the server the program runs.
core::Task<core::Json> opencode_stream_events(std::string session_id, EventEmitterState& emitter_state);

}  // namespace quorvil::app
