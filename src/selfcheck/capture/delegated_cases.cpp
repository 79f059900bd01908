#include "selfcheck/capture/delegated_cases.h"

#include <exception>

#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording_ui/recording_ui_check.h"
#include "selfcheck/session_crud/session_crud_check.h"
#include "selfcheck/session_workflows/workflow_stage.h"
#include "selfcheck/settings_recovery/settings_records.h"
#include "selfcheck/settings_recovery/settings_stage.h"
#include "selfcheck/visual_check/visual_context_check.h"
#include "selfcheck/whole_monitor/whole_monitor_run.h"

namespace quorvil::selfcheck {
namespace {

// The operation has ended, and released what it held, before its report is judged.
template <class Report, class Value, class Rule>
core::Task<core::Result<CaseVerdict>> judge(core::Task<core::Result<Report>> running, Value value, Rule rule) {
  auto report = co_await std::move(running);
  if (!report) co_return std::unexpected(report.error());
  CaseVerdict verdict;
  try {
    verdict.result = value(*report);
    // A text that is not UTF-8 could not be written with the capture report.
    (void)verdict.result.dump();
  } catch (const std::exception&) {
    co_return check_failure("capture_report_invalid");
  }
  verdict.passed = rule(*report);
  co_return verdict;
}

bool is_system_variant(UiCheckCase which) {
  return which == UiCheckCase::RecordingUiSystem || which == UiCheckCase::WholeMonitorSystem;
}

}  // namespace

DelegatedCaseOperations delegated_case_operations() {
  DelegatedCaseOperations operations;
  operations.visual_context = [](host::AppHandle app, std::filesystem::path root, bool readback) {
    return run_visual_context_check(std::move(app), std::move(root), readback);
  };
  operations.session_crud = [](host::AppHandle app, std::filesystem::path root, bool readback) {
    return run_session_crud_check(std::move(app), std::move(root), readback);
  };
  operations.recording_ui = [](host::AppHandle app, std::filesystem::path root, bool readback, bool system) {
    return run_recording_ui_check(std::move(app), std::move(root), readback, system);
  };
  operations.whole_monitor = [](host::AppHandle app, std::filesystem::path root, bool readback, bool system) {
    return run_whole_monitor_check(std::move(app), std::move(root), readback, system);
  };
  operations.session_workflows = [](host::AppHandle app, std::filesystem::path root, bool readback) {
    return session_workflows::run_session_workflows_stage(std::move(app), std::move(root), readback);
  };
  operations.settings_recovery = [](host::AppHandle app, std::filesystem::path root, bool readback) {
    return settings_recovery::run_settings_recovery_stage(std::move(app), std::move(root), readback);
  };
  operations.settings_recovery_passes = &settings_recovery::settings_report_complete;
  return operations;
}

bool is_delegated_case(UiCheckCase which) {
  switch (which) {
    case UiCheckCase::CaptureVisual:
    case UiCheckCase::CaptureSession:
    case UiCheckCase::RecordingUi:
    case UiCheckCase::RecordingUiSystem:
    case UiCheckCase::WholeMonitor:
    case UiCheckCase::WholeMonitorSystem:
    case UiCheckCase::SessionWorkflows:
    case UiCheckCase::SettingsRecovery:
      return true;
    default:
      return false;
  }
}

core::Task<core::Result<CaseVerdict>> run_delegated_case(host::AppHandle app, UiCheckCase which,
                                                         std::filesystem::path root, bool readback,
                                                         const DelegatedCaseOperations& operations) {
  const bool system = is_system_variant(which);
  switch (which) {
    case UiCheckCase::CaptureVisual:
      if (!operations.visual_context) break;
      co_return co_await judge(
          operations.visual_context(app, root, readback), &case_result_value<VisualCheckReport>,
          [readback](const VisualCheckReport& r) { return capture_visual_report_accepts(r, readback); });
    case UiCheckCase::CaptureSession:
      if (!operations.session_crud) break;
      co_return co_await judge(
          operations.session_crud(app, root, readback), &case_result_value<SessionCrudReport>,
          [readback](const SessionCrudReport& r) { return capture_session_report_accepts(r, readback); });
    case UiCheckCase::RecordingUi:
    case UiCheckCase::RecordingUiSystem:
      if (!operations.recording_ui) break;
      co_return co_await judge(operations.recording_ui(app, root, readback, system), &recording_ui_report_value,
                               [readback, system](const sealed_case::RecordingUiReport& r) {
                                 return recording_ui_report_accepts(r, readback, system) &&
                                        (!system || r.settings_restored == true);
                               });
    case UiCheckCase::WholeMonitor:
    case UiCheckCase::WholeMonitorSystem:
      if (!operations.whole_monitor) break;
      co_return co_await judge(operations.whole_monitor(app, root, readback, system), &whole_monitor_report_value,
                               [readback, system](const WholeMonitorReport& r) {
                                 return whole_monitor_report_accepts(r, readback, system) &&
                                        (!system || r.settings_restored == true);
                               });
    case UiCheckCase::SessionWorkflows:
      if (!operations.session_workflows) break;
      co_return co_await judge(
          operations.session_workflows(app, root, readback), &case_result_value<SessionWorkflowsReport>,
          [readback](const SessionWorkflowsReport& r) { return workflows_report_complete(r, readback); });
    case UiCheckCase::SettingsRecovery:
      if (!operations.settings_recovery || !operations.settings_recovery_passes) break;
      co_return co_await judge(
          operations.settings_recovery(app, root, readback), &case_result_value<SettingsRecoveryReport>,
          [readback, passes = operations.settings_recovery_passes](const SettingsRecoveryReport& r) {
            return passes(r, readback);
          });
    default:
      break;
  }
  co_return check_failure("not_part_of_this_build");
}

}  // namespace quorvil::selfcheck
