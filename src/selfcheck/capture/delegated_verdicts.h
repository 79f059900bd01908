// The verdicts of the UI self-check's cases that run as operations of their own: each case's
// acceptance rule over its report, in the first process and in the fresh readback, and the
// report's JSON form in the capture report, its members in sorted key order. "Complete" in the
// rules means passed and phase exactly "complete". None of them has side effects.
#pragma once

#include "core/json.h"
#include "core/json_write.h"
#include "sealed_case/recording_ui_case.h"
#include "sealed_case/whole_monitor_report.h"
#include "selfcheck/capture/session_case_reports.h"

namespace quorvil::selfcheck {

using sealed_case::WholeMonitorReport;

bool capture_visual_report_accepts(const VisualCheckReport& report, bool readback);
bool capture_session_report_accepts(const SessionCrudReport& report, bool readback);
bool workflows_report_complete(const SessionWorkflowsReport& report, bool readback);
// With the system variant the report names the "system" source, its source matched in the
// first process only and it says whether the settings were put back; without it none of the
// three members is present.
bool recording_ui_report_accepts(const sealed_case::RecordingUiReport& report, bool readback, bool system_variant);
bool whole_monitor_report_accepts(const WholeMonitorReport& report, bool readback, bool system_variant);

// A record's members as an object in sorted key order; an absent optional member is left out.
// Throws as the JSON writer does for a text that is not UTF-8.
template <class Report>
core::Json case_result_value(const Report& report);

// The two reports with a capture source write it as "system" for the system source and "mix"
// otherwise.
core::Json recording_ui_report_value(const sealed_case::RecordingUiReport& report);
core::Json whole_monitor_report_value(const WholeMonitorReport& report);

// The object with its members in sorted key order.
core::Json sorted_members(const core::Json& object);

template <class Report>
core::Json case_result_value(const Report& report) {
  return sorted_members(core::to_json_value(report));
}

}  // namespace quorvil::selfcheck
