// The UI self-check's cases that run as operations of their own ("capture-visual",
// "capture-session", the recording UI and whole-monitor cases with their system variants,
// "session-workflows" and "settings-recovery"): each operation takes the application, the
// check root and the readback flag (the two variant cases also whether the system variant
// runs) and answers a failure code or its report, which the capture check judges here. A case
// whose operation this build does not have ends with "not_part_of_this_build".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sealed_case/recording_ui_case.h"
#include "sealed_case/whole_monitor_report.h"
#include "selfcheck/capture/session_case_reports.h"
#include "selfcheck/ui_check_words.h"

namespace quorvil::selfcheck {

using sealed_case::WholeMonitorReport;

template <class Report>
using CaseOperation =
    std::function<core::Task<core::Result<Report>>(host::AppHandle app, std::filesystem::path root, bool readback)>;
template <class Report>
using VariantCaseOperation = std::function<core::Task<core::Result<Report>>(
    host::AppHandle app, std::filesystem::path root, bool readback, bool system_variant)>;

struct DelegatedCaseOperations {
  CaseOperation<VisualCheckReport> visual_context;
  CaseOperation<SessionCrudReport> session_crud;
  VariantCaseOperation<sealed_case::RecordingUiReport> recording_ui;
  VariantCaseOperation<WholeMonitorReport> whole_monitor;
  CaseOperation<SessionWorkflowsReport> session_workflows;
  CaseOperation<SettingsRecoveryReport> settings_recovery;
  // The settings-recovery case's own rule, which comes with its operation.
  std::function<bool(const SettingsRecoveryReport& report, bool readback)> settings_recovery_passes;
};

// The operations of this build.
DelegatedCaseOperations delegated_case_operations();

// What a case leaves for the finish: its report as the result and whether its rule held.
struct CaseVerdict {
  bool passed = false;
  core::Json result;
};

// The case's rule over its report; for "recording-ui-system" and "whole-monitor-system" the
// settings must also have been put back. Codes: the operation's own, "not_part_of_this_build",
// "capture_report_invalid" (the report has no JSON form).
core::Task<core::Result<CaseVerdict>> run_delegated_case(host::AppHandle app, UiCheckCase which,
                                                         std::filesystem::path root, bool readback,
                                                         const DelegatedCaseOperations& operations);

// Whether the case is one of these.
bool is_delegated_case(UiCheckCase which);

}  // namespace quorvil::selfcheck
