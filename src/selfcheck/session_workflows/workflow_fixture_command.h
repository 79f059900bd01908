// `standalone_session_workflow_fixture`: the session-workflows driver's one private channel. It
// works only while the process runs that case; before the case's record exists it answers
// {"ready": false}; otherwise it asks the shell for the calendar window, locks the record, proves
// the case still runs in its own root for its own account, and answers the step (workflow_steps.h).
#pragma once

#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "selfcheck/session_workflows/workflow_steps.h"

namespace quorvil::selfcheck::session_workflows {

// Codes: "sealed_workflows_required", "workflows_state_invalid", the isolation's codes, and
// answer_workflow_call's.
core::Task<core::Result<core::Json>> standalone_session_workflow_fixture(std::string step, WorkflowObserved observed,
                                                                         host::CallingWindow window,
                                                                         host::AppHandle app);

}  // namespace quorvil::selfcheck::session_workflows
