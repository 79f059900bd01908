// The calendar and sharing check of the UI self-check ("session-workflows"): it makes its own
// meeting, lets the compiled-in driver find it through the calendar and share its summary and
// transcript twice each, reads both shares as an anonymous visitor, revokes them and proves
// them gone and the meeting unchanged; a fresh process ("session-workflows-readback") loads the
// meeting once from the checkpoint. Each run writes its report; a passing first run also the
// checkpoint.
#pragma once

#include <chrono>
#include <filesystem>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/capture/session_case_reports.h"

namespace quorvil::selfcheck::session_workflows {

struct WorkflowStageBounds {
  // How long the front end may take over its part.
  std::chrono::steady_clock::duration ui = std::chrono::seconds(360);
};

// The run's report once the record was installed (written to the root, passed or not); before
// that, the code that stopped it (workflow_stage_start.h), or the writer's code.
core::Task<core::Result<SessionWorkflowsReport>> run_session_workflows_stage(host::AppHandle app,
                                                                            std::filesystem::path root, bool readback,
                                                                            WorkflowStageBounds bounds = {});

}  // namespace quorvil::selfcheck::session_workflows
