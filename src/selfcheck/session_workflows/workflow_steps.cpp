/*
 * Judges what a page driver reports against the case's record and answers with the current plan or
 * a refusal code. A call enters through answer_workflow_call, which deals with the window, visible
 * errors, driver failures and plan requests itself and hands the rest to evaluate_workflow_step.
 * On a first run the step number goes 0, 1, 2, then 4 to 7, and ends at 8; 3 is not used. A
 * readback stays at 0 and is complete after one accepted step. Counts such as loads and
 * share_creates are only read here, so the work they count must be recorded before the driver
 * reports the step.
 */
#include "selfcheck/session_workflows/workflow_steps.h"

#include <nlohmann/json.hpp>

#include "selfcheck/check_code.h"
#include "selfcheck/check_file.h"

namespace quorvil::selfcheck::session_workflows {
namespace {

using Refusal = std::optional<std::string_view>;
constexpr std::string_view kChat = "chatbot";
constexpr std::string_view kCalendar = "session-calendar";
constexpr std::string_view kStepRejected = "workflows_step_rejected";

bool calendar_ready(const sealed_case::SessionWorkflowsState& state, CalendarShown calendar) {
  const auto& p = state.progress;
  // An empty calendar does not equal false, so a window in an unknown state is not ready; it must
  // be known to be hidden. The counts must be exactly 1, so a second load fails this as surely as
  // no load.
  return calendar == false && p.calendar_requests == 1 && p.calendar_acks == 1 && p.loads == 1;
}

void record_failure(sealed_case::SessionWorkflowsState& state, std::string_view code) {
  if (!state.failure) state.failure = code;
}

// Steps 4 to 7: a dialog of the step's share that copied its link or shows it, then the
// publication or reuse the sharing code recorded.
Refusal shared_step(sealed_case::SessionWorkflowsState& state, const WorkflowObserved& observed) {
  auto& p = state.progress;
  const bool summary = state.step == 4 || state.step == 5;
  const std::string_view kind = summary ? "meeting_summary" : "meeting_transcript";
  const sealed_case::WorkflowShare* share = nullptr;
  for (const auto& candidate : state.shares) {
    if (candidate.kind == kind) {
      share = &candidate;
      break;
    }
  }
  if (!share) return "workflows_share_missing";
  // A report without a share id also ends here, because an empty optional differs from the id.
  if (observed.share_id != share->id) return "workflows_wrong_share_dialog";
  // A reported copy is enough by itself. The fallback counts only with the very link of the share,
  // so a dialog showing another link or none is refused.
  if (!observed.copied && !(observed.fallback && observed.url == share->url)) return "workflows_copy_ack_missing";
  p.copy_or_fallback = true;
  switch (state.step) {
    case 4:
      if (!p.summary_published) return "workflows_summary_not_published";
      break;
    case 5:
      // The total of created shares proves the reuse: after the summary's publication it is 1, and
      // a second dialog that made a new share would raise it to 2. The transcript's publication
      // brings it to 2, which step 7 expects.
      if (!p.summary_reused || p.share_creates != 1) return "workflows_summary_not_reused";
      break;
    case 6:
      if (!p.transcript_published) return "workflows_transcript_not_published";
      break;
    // Step 7, as the caller lets only 4 to 7 through. The increment below then leaves the step at
    // 8, where a further "shared" is refused.
    default:
      if (!p.transcript_reused || p.share_creates != 2) return "workflows_transcript_not_reused";
      state.complete = true;
  }
  ++state.step;
  return std::nullopt;
}

Refusal readback_step(sealed_case::SessionWorkflowsState& state, std::string_view step, std::string_view window,
                      const WorkflowObserved& observed) {
  if (state.step != 0 || step != "readback" || window != kChat) return kStepRejected;
  if (!observed.history || !observed.content || state.progress.loads != 1) return "workflows_readback_ui_missing";
  state.progress.ui_mounted = true;
  state.progress.content_matches = true;
  state.complete = true;
  return std::nullopt;
}

}  // namespace

core::Json session_workflows_plan(const sealed_case::SessionWorkflowsState& state, CalendarShown calendar) {
  core::Json shares = core::Json::array();
  for (const auto& share : state.shares) shares.push_back({{"id", share.id}, {"kind", share.kind}, {"url", share.url}});
  return core::Json{{"ready", true},
                    {"mode", "session-workflows"},
                    {"fresh", state.readback},
                    {"step", state.step},
                    {"sessionId", state.session_id},
                    {"title", state.title},
                    {"transcript", kPublicTranscript},
                    {"summarySentinel", kPublicSummarySentinel},
                    {"calendarOpens", state.progress.calendar_opens},
                    {"calendarVisible", calendar ? core::Json(*calendar) : core::Json(nullptr)},
                    {"calendarReady", calendar_ready(state, calendar)},
                    {"shares", std::move(shares)}};
}

Refusal evaluate_workflow_step(sealed_case::SessionWorkflowsState& state, std::string_view step, std::string_view window,
                               const WorkflowObserved& observed, CalendarShown calendar) {
  if (state.readback) return readback_step(state, step, window, observed);
  auto& p = state.progress;
  if (state.step == 0 && step == "calendar-open" && window == kChat) {
    if (!observed.history || p.calendar_opens != 1 || calendar != true) return "workflows_calendar_not_open";
    p.ui_mounted = true;
    p.calendar_opened = true;
    state.step = 1;
    return std::nullopt;
  }
  if (state.step == 1 && step == "calendar-select" && window == kCalendar) {
    if (!observed.week || !observed.month || !observed.timezone) return "workflows_calendar_views_missing";
    p.week_view = p.month_view = p.timezone_visible = true;
    state.step = 2;
    return std::nullopt;
  }
  // Accepted without moving the step on: it sets content_matches, which "calendar-current" demands
  // while the step is still 2. Sent the other way round, "calendar-current" is refused.
  if (state.step == 2 && step == "calendar-loaded" && window == kChat) {
    if (!observed.content || !calendar_ready(state, calendar)) return "workflows_handoff_incomplete";
    p.content_matches = true;
    return std::nullopt;
  }
  if (state.step == 2 && step == "calendar-current" && window == kCalendar) {
    // The calendar must have been opened a second time, since the first opening was already
    // counted at step 0.
    if (!observed.current || !p.content_matches || p.calendar_opens != 2) return "workflows_current_marker_missing";
    p.current_marker = true;
    state.step = 4;
    return std::nullopt;
  }
  if (state.step >= 4 && state.step <= 7 && step == "shared" && window == kChat) return shared_step(state, observed);
  return kStepRejected;
}

core::Result<core::Json> answer_workflow_call(sealed_case::SessionWorkflowsState& state, std::string_view step,
                                              std::string_view window, const WorkflowObserved& observed,
                                              CalendarShown calendar) {
  if (window != kChat && window != kCalendar) return check_failure("workflows_window_rejected");
  if (observed.error) {
    record_failure(state, "workflows_ui_error_visible");
    return check_failure("workflows_ui_error_visible");
  }
  if (step == "driver-timeout" || step == "driver-error") {
    record_failure(state, step == "driver-timeout" ? "workflows_driver_timeout" : "workflows_driver_failed");
    // The answer is the failure kept first: if "workflows_copy_ack_missing" was recorded earlier,
    // a later "driver-timeout" returns that code. The call above guarantees that there is a value
    // to read.
    return check_failure(*state.failure);
  }
  if (step == "plan") return session_workflows_plan(state, calendar);
  if (auto refusal = evaluate_workflow_step(state, step, window, observed, calendar)) {
    // Counts refused steps alone; the window, visible-error and driver failures have returned by
    // now. A refusal also skips the write below, so the new count reaches the progress file with
    // the next accepted step, if there is one.
    ++state.progress.unexpected_actions;
    record_failure(state, *refusal);
    return check_failure(*refusal);
  }
  if (auto written = write_check_record(state.root / kWorkflowsProgressFile, state.progress); !written) {
    return std::unexpected(written.error());
  }
  return session_workflows_plan(state, calendar);
}

}  // namespace quorvil::selfcheck::session_workflows
