// The referee of the session-workflows case: what the driver in the chat and calendar windows
// reports, checked against the case's record (its step, the shares and the counts the calendar,
// loading and sharing code keep) and the calendar window as the shell shows it. An accepted step
// moves the case on and is written to session-workflows-progress.json; a refused one is counted.
// Only the first failure is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "sealed_case/check_stages.h"

namespace quorvil::selfcheck::session_workflows {

inline constexpr std::string_view kWorkflowsProgressFile = "session-workflows-progress.json";
inline constexpr std::string_view kPublicTranscript = sealed_case::kWorkflowPublicTranscript;
inline constexpr std::string_view kPublicSummarySentinel = "QUORVILPUBLICSUMMARY42";

// What the driver sees in its page; each key may be left out.
struct WorkflowObserved {
  bool history = false;
  bool week = false;
  bool month = false;
  bool timezone = false;
  bool current = false;
  bool content = false;
  bool copied = false;
  bool fallback = false;
  std::optional<std::string> share_id;
  std::optional<std::string> url;
  bool error = false;

  static constexpr auto fields() {
    using R = WorkflowObserved;
    return core::record<R>("WorkflowObserved", core::field("history", &R::history).or_default(),
                           core::field("week", &R::week).or_default(), core::field("month", &R::month).or_default(),
                           core::field("timezone", &R::timezone).or_default(),
                           core::field("current", &R::current).or_default(),
                           core::field("content", &R::content).or_default(),
                           core::field("copied", &R::copied).or_default(),
                           core::field("fallback", &R::fallback).or_default(), core::field("shareId", &R::share_id),
                           core::field("url", &R::url), core::field("error", &R::error).or_default())
        .deny_unknown_fields();
  }
};

// The calendar window: shown, hidden, or none (no such window, or the shell could not say).
using CalendarShown = std::optional<bool>;

core::Json session_workflows_plan(const sealed_case::SessionWorkflowsState& state, CalendarShown calendar);

// None when the step was accepted and the record moved on; else the refusal code (the record
// may still have gained `copyOrFallback`).
std::optional<std::string_view> evaluate_workflow_step(sealed_case::SessionWorkflowsState& state, std::string_view step,
                                                       std::string_view window, const WorkflowObserved& observed,
                                                       CalendarShown calendar);

// One call of the fixture command once the record is locked and its isolation proven: the window
// gate, the failure steps, the plan, or a step judged, recorded and written. Codes:
// "workflows_window_rejected", "workflows_ui_error_visible", the recorded failure for
// "driver-timeout" and "driver-error", the refusal codes, "report_path_invalid",
// "report_write_failed".
core::Result<core::Json> answer_workflow_call(sealed_case::SessionWorkflowsState& state, std::string_view step,
                                              std::string_view window, const WorkflowObserved& observed,
                                              CalendarShown calendar);

}  // namespace quorvil::selfcheck::session_workflows
