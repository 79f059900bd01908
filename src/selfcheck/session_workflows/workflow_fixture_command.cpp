#include "selfcheck/session_workflows/workflow_fixture_command.h"

#include <nlohmann/json.hpp>

#include "host/stage_guards.h"
#include "selfcheck/check_code.h"
#include "selfcheck/window_shown.h"
#include "storage/check_stage_verifiers.h"

namespace quorvil::selfcheck::session_workflows {

core::Task<core::Result<core::Json>> standalone_session_workflow_fixture(std::string step, WorkflowObserved observed,
                                                                         host::CallingWindow window,
                                                                         host::AppHandle app) {
  if (!host::is_workflow_check_active()) co_return check_failure("sealed_workflows_required");
  if (auto probe = host::lock_session_workflows_state(); !probe && probe.error().message == "workflows_not_ready") {
    co_return core::Json{{"ready", false}};
  }
  const CalendarShown calendar = window_shown(app, "session-calendar");
  auto locked = host::lock_session_workflows_state();
  if (!locked) co_return std::unexpected(locked.error());
  if (auto isolated = storage::verify_workflows_isolation(*locked); !isolated) co_return std::unexpected(isolated.error());
  co_return answer_workflow_call(**locked, step, window.label, observed, calendar);
}

}  // namespace quorvil::selfcheck::session_workflows
