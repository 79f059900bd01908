/*
 * Answers one call from the page driver by passing it through a row of gates before the step logic
 * sees it. The record is locked twice: briefly to learn whether it exists, then again for the
 * isolation proof and the answer, which share one lock.
 */
#include "selfcheck/session_workflows/workflow_fixture_command.h"

#include <nlohmann/json.hpp>

#include "sealed_case/stage_guards.h"
#include "selfcheck/check_code.h"
#include "selfcheck/window_shown.h"
#include "sealed_case/check_stage_verifiers.h"

namespace quorvil::selfcheck::session_workflows {

core::Task<core::Result<core::Json>> standalone_session_workflow_fixture(std::string step, WorkflowObserved observed,
                                                                         host::CallingWindow window,
                                                                         host::AppHandle app) {
  if (!sealed_case::is_workflow_check_active()) co_return check_failure("sealed_workflows_required");
  // Only this one code becomes a "not ready" answer; other errors surface at the second lock. The
  // probe's lock ends with this statement.
  if (auto probe = sealed_case::lock_session_workflows_state(); !probe && probe.error().message == "workflows_not_ready") {
    co_return core::Json{{"ready", false}};
  }
  // Asked between the two locks, so the record is not held while the shell answers.
  const CalendarShown calendar = window_shown(app, "session-calendar");
  auto locked = sealed_case::lock_session_workflows_state();
  if (!locked) co_return std::unexpected(locked.error());
  if (auto isolated = sealed_case::verify_workflows_isolation(*locked); !isolated) co_return std::unexpected(isolated.error());
  co_return answer_workflow_call(**locked, step, window.label, observed, calendar);
}

}  // namespace quorvil::selfcheck::session_workflows
