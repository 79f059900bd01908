// `preview_agent_handoff` and `prepare_agent_handoff`: both wait for the session manager's
// session-files lock and hold it to their answer, so that previews and preparations of any
// meeting run one after another; the file work runs on one blocking worker.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "handoff/handoff_selection.h"
#include "sessions/session_manager.h"

namespace quorvil::handoff {

core::Task<core::Result<core::Json>> preview_agent_handoff(HandoffSelection selection,
                                                           std::shared_ptr<sessions::SessionManagerState> state);

core::Task<core::Result<core::Json>> prepare_agent_handoff(HandoffSelection selection, std::string reviewToken,
                                                           std::shared_ptr<sessions::SessionManagerState> state);

}  // namespace quorvil::handoff
