/*
 * Passes the product's business actions, meeting loads, calendar steps and sharing requests on to
 * the self-checks that watch them, and hands back their refusals. It keeps no state of its own.
 * Sharing is the one path that spans several calls: admission packs the check's decision into a
 * ticket, the product carries that ticket along, and the outcome call unpacks it so the check can
 * record the result against the decision it made.
 */
#include "selfcheck/product_seam.h"

#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_observations.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/workflow_calendar_hooks.h"
#include "sealed_case/workflow_load_hook.h"
#include "selfcheck/session_workflows/workflow_share_guard.h"

namespace quorvil::selfcheck {
namespace {

namespace workflows = session_workflows;

// The case that raises the capture's controlled faults and handles them.
constexpr int kInterruptionCase = 13;

// A watched sharing request's decision, kept in its ticket.
constexpr std::uint32_t kTicketSummary = 1;
// Each flag needs a bit of its own, because both can be set in one ticket.
constexpr std::uint32_t kTicketCleanup = 2;

// Summary alone gives detail 1, cleanup alone 2, both 3. The leading true marks the ticket as
// watched, so a decision with neither flag (detail 0) still differs from the empty ticket of an
// unwatched request.
host::SharingTicket ticket_of(const workflows::WorkflowShareDecision& decision) {
  return host::SharingTicket{true, (decision.summary ? kTicketSummary : 0u) | (decision.cleanup ? kTicketCleanup : 0u)};
}

// The inverse of ticket_of: detail 3 gives both flags back. A new flag has to be added to both
// functions, or it is lost on the way through the product.
workflows::WorkflowShareDecision decision_of(const host::SharingTicket& ticket) {
  return workflows::WorkflowShareDecision{(ticket.detail & kTicketSummary) != 0, (ticket.detail & kTicketCleanup) != 0};
}

}  // namespace

std::optional<std::string> ProductSeam::refuse_business_action() { return sealed_case::refuse_during_guarded_stages(); }

std::optional<std::string> ProductSeam::admit_meeting_load(std::string_view session_id,
                                                           const std::optional<std::string>& account_scope,
                                                           const std::optional<std::string>& calendar_request_id) {
  return sealed_case::admit_workflow_load(session_id, account_scope, calendar_request_id);
}

// The workflow hook gets the same three values that admit_meeting_load passed on, while the UI
// check needs only the session.
void ProductSeam::observe_meeting_loaded(std::string_view session_id, const std::optional<std::string>& account_scope,
                                         const std::optional<std::string>& calendar_request_id) {
  sealed_case::note_load_for_ui_check(session_id);
  sealed_case::finish_workflow_load(session_id, account_scope, calendar_request_id);
}

void ProductSeam::observe_calendar_opened() { sealed_case::note_workflow_calendar_open(); }

void ProductSeam::observe_calendar_meeting_request(std::string_view session_id, std::string_view account_scope,
                                                   std::string_view request_id) {
  sealed_case::note_workflow_calendar_request(session_id, account_scope, request_id);
}

void ProductSeam::observe_calendar_request_answered(std::string_view session_id, std::string_view request_id,
                                                    bool error) {
  sealed_case::note_workflow_calendar_ack(session_id, request_id, error);
}

void ProductSeam::observe_share_preparation(std::string_view session_id, std::int64_t expected_user_id) {
  workflows::note_workflow_share_preparation(session_id, expected_user_id);
}

// Refuses only while the settings check is active; nullopt means this check has no objection.
std::optional<std::string> ProductSeam::refuse_sharing_request() {
  if (sealed_case::is_settings_check_active()) return std::string(sealed_case::kSettingsRecoveryForbidden);
  return std::nullopt;
}

// Three ways out: a guard error goes back to the caller, no decision gives an empty ticket, and a
// decision gives a watched one.
core::Result<host::SharingTicket> ProductSeam::admit_sharing_request(std::string_view operation, std::string_view id,
                                                                     const std::optional<core::Json>& body,
                                                                     std::int64_t expected_user_id) {
  const auto decision = QV_TRY(workflows::guard_workflow_sharing(operation, id, body, expected_user_id));
  if (!decision) return host::SharingTicket{};
  return ticket_of(*decision);
}

void ProductSeam::observe_sharing_reply(int status) { workflows::note_workflow_sharing_reply(status); }

void ProductSeam::observe_sharing_outcome(const host::SharingTicket& ticket, std::string_view operation,
                                          const core::Result<core::Json>& result, std::string_view public_base,
                                          std::int64_t now) {
  // An empty ticket carries no decision to record the outcome against.
  if (!ticket.watched) return;
  workflows::record_workflow_sharing_outcome(decision_of(ticket), operation, result, public_base, now);
}

bool ProductSeam::handles_controlled_capture_fault() {
  return sealed_case::ui_check_case_number() == kInterruptionCase;
}

}  // namespace quorvil::selfcheck
