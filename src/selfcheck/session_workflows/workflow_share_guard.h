// What `sharing_request` lets through while the session-workflows self-check runs: only the
// fixture meeting's own summary and transcript publications, their listings and, once the
// check cleans up, their revocations, for the check's account. Each allowed request's outcome
// is recorded in the check's record; it never changes the command's result. Outside the check
// nothing here takes a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "sealed_case/check_stages.h"

namespace quorvil::selfcheck::session_workflows {

inline constexpr std::string_view kWorkflowSummaryArtifact = "meeting_summary";
inline constexpr std::string_view kWorkflowTranscriptArtifact = "meeting_transcript";
inline constexpr std::string_view kWorkflowExpiryMode = "30_days";

// Kept by the running command from the guard until its reply is recorded.
struct WorkflowShareDecision {
  bool summary = false;
  // The check's clean-up had begun when the request was allowed.
  bool cleanup = false;
};

// The meeting id, "/" and the fixture summary's id, or "transcript".
std::string fixture_source_key(std::string_view session_id, bool summary);

// The value is exactly the fixture's public summary or transcript publication.
bool matches_public_fixture(const core::Json& value, bool summary, const sealed_case::SessionWorkflowsState& state);

// A share record of the fixture publication with a UUID id, its public link under
// `public_base` and an expiry after `now` (seconds since the epoch). Codes:
// "workflows_public_payload_changed", "workflows_share_invalid", "workflows_share_url_invalid",
// "workflows_share_expiry_invalid".
core::Result<sealed_case::WorkflowShare> check_public_share_record(const core::Json& value, bool summary,
                                                            const sealed_case::SessionWorkflowsState& state,
                                                            std::string_view public_base, std::int64_t now);

// The recorded share of that source key, or none.
const sealed_case::WorkflowShare* find_recorded_share(const sealed_case::SessionWorkflowsState& state, std::string_view source_key);

// None when the check does not run; else the decision, or the refusal that becomes the
// command's error. Codes: "workflows_delivery_reads_not_in_case", the record's lock and
// isolation codes, "workflows_publication_forbidden", "workflows_source_key_missing",
// "workflows_foreign_share_rejected", "workflows_share_request_invalid",
// "workflows_public_payload_changed", "workflows_sharing_operation_forbidden".
core::Result<std::optional<WorkflowShareDecision>> guard_workflow_sharing(std::string_view operation,
                                                                          std::string_view id,
                                                                          const std::optional<core::Json>& body,
                                                                          std::int64_t expected_user_id);

// The outcome of an allowed request: its reply checked against what the check expects, under
// `public_base` at `now`.
void record_workflow_sharing_outcome(const WorkflowShareDecision& decision, std::string_view operation,
                                     const core::Result<core::Json>& result, std::string_view public_base,
                                     std::int64_t now);

// The meeting was packed for a share dialog: counted at steps 4 to 7 of a first run for the
// check's meeting and account, else counted as "workflows_prepare_unexpected". It never
// changes the command's result.
void note_workflow_share_preparation(std::string_view session_id, std::int64_t expected_user_id);

// A sharing reply's status arrived.
void note_workflow_sharing_reply(int status);

}  // namespace quorvil::selfcheck::session_workflows
