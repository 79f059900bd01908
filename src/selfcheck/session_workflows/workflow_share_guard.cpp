/*
 * Filters sharing requests against the check's locked state and records how the allowed ones
 * ended. guard_workflow_sharing runs before a request: it raises pending_requests and returns a
 * decision, which record_workflow_sharing_outcome takes back after the reply to lower the count
 * and check the reply. Outgoing publications and returned records go through the same
 * matches_public_fixture, so both are held to one set of values. Shares recorded from creates are
 * what later listings and revocations are compared with. Internally a refusal is a code and an
 * empty optional means a pass.
 */
#include "selfcheck/session_workflows/workflow_share_guard.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "sealed_case/stage_guards.h"
#include "sharing/share_links.h"
#include "sealed_case/check_stage_verifiers.h"

namespace quorvil::selfcheck::session_workflows {
namespace {

using sealed_case::SessionWorkflowsState;
using Refusal = std::optional<std::string_view>;

constexpr std::string_view kPublicationForbidden = "workflows_publication_forbidden";
constexpr std::string_view kForeignShare = "workflows_foreign_share_rejected";
constexpr std::string_view kPayloadChanged = "workflows_public_payload_changed";
constexpr std::string_view kDuplicateShare = "workflows_duplicate_share";

// The members a publication body must have, all of them; has_publication_members compares its
// count with this array's size, so a name added here becomes required at once.
constexpr std::array<std::string_view, 9> kPublicationMembers = {
    "sourceKey", "artifactType", "contentFormat", "schemaVersion", "title",
    "meetingDate", "content", "expiryMode", "idempotencyKey"};

std::string_view artifact_of(bool summary) { return summary ? kWorkflowSummaryArtifact : kWorkflowTranscriptArtifact; }

// A missing member, another type and another text all give false. The type is tested before
// get_ref, which throws when the value is not a string.
bool string_member_is(const core::Json& value, std::string_view key, std::string_view expected) {
  auto found = value.find(key);
  return found != value.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

bool is_uuid_member(const core::Json& value, std::string_view key) {
  auto found = value.find(key);
  return found != value.end() && found->is_string() && sharing::parse_uuid(found->get_ref<const std::string&>());
}

// A transcript publication also carries the speakers' spans the front end adds to it.
bool has_publication_members(const core::Json& body, bool summary) {
  // Object keys are unique, so nine listed hits mean that all nine are present. A transcript body
  // with those nine and speakerSpans passes with known at 9; the same body sent as a summary fails
  // on speakerSpans, and one with eight listed members fails on the count.
  std::size_t known = 0;
  for (const auto& [key, value] : body.items()) {
    const bool listed = std::find(kPublicationMembers.begin(), kPublicationMembers.end(), key) != kPublicationMembers.end();
    if (!listed && (summary || key != "speakerSpans")) return false;
    if (listed) ++known;
  }
  return known == kPublicationMembers.size();
}

// Phase is judged before content: a wrong payload sent at step 3 is reported as forbidden, not as
// changed. A create names no existing share, so `id` has to be empty.
Refusal check_publication(const SessionWorkflowsState& state, std::string_view id, const core::Json& body,
                          bool summary) {
  if (state.cleanup_active || !id.empty() || state.step < 4 || state.step > 7) return kPublicationForbidden;
  if (!has_publication_members(body, summary) || !matches_public_fixture(body, summary, state) ||
      !string_member_is(body, "expiryMode", kWorkflowExpiryMode) || !is_uuid_member(body, "idempotencyKey")) {
    return kPayloadChanged;
  }
  return std::nullopt;
}

// Steps after the lock; the request's kind goes into `decision`.
Refusal check_request(const SessionWorkflowsState& state, std::string_view operation, std::string_view id,
                      const std::optional<core::Json>& body, std::int64_t expected_user_id,
                      WorkflowShareDecision& decision) {
  // Between the request for clean-up and its start everything is refused, revocations included.
  // Once it is active, revocations and listings pass this test, while check_publication still
  // refuses creates.
  if (state.readback || state.report_written || expected_user_id != state.account ||
      (state.cleanup_requested && !state.cleanup_active)) {
    return kPublicationForbidden;
  }
  // Handled before the source key checks because a revocation carries no body; its kind comes from
  // the recorded share instead.
  if (operation == "revokeShare") {
    auto share = std::find_if(state.shares.begin(), state.shares.end(), [&](const sealed_case::WorkflowShare& s) {
      return s.id == id && (s.kind == kWorkflowSummaryArtifact || s.kind == kWorkflowTranscriptArtifact);
    });
    // Only an id this run recorded can be revoked, and only during clean-up; an unknown id gets
    // the same code as a revocation that comes too early.
    if (!state.cleanup_active || id.empty() || share == state.shares.end()) return kForeignShare;
    decision.summary = share->kind == kWorkflowSummaryArtifact;
    if (body) return kPublicationForbidden;
    return std::nullopt;
  }
  if (!body || !body->is_object()) return "workflows_source_key_missing";
  auto key = body->find("sourceKey");
  if (key == body->end() || !key->is_string()) return "workflows_source_key_missing";
  const std::string& source_key = key->get_ref<const std::string&>();
  // The source key alone decides the kind. `decision.summary` starts false, so the transcript key
  // needs no assignment, and a key that is neither belongs to some other meeting or artifact.
  if (source_key == fixture_source_key(state.session_id, true)) {
    decision.summary = true;
  } else if (source_key != fixture_source_key(state.session_id, false)) {
    return kForeignShare;
  }
  if (operation == "listShares") {
    // sourceKey was found above, so a size of 1 means that it is the only member.
    if (!id.empty() || body->size() != 1) return "workflows_share_request_invalid";
    return std::nullopt;
  }
  if (operation == "createShare") return check_publication(state, id, *body, decision.summary);
  return "workflows_sharing_operation_forbidden";
}

// `share` is written only after the last test, so a refusal leaves it as it was. The tests run in
// the order content, id, link, expiry, and the first that fails gives the code.
Refusal share_record_refusal(const core::Json& value, bool summary, const SessionWorkflowsState& state,
                             std::string_view public_base, std::int64_t now, sealed_case::WorkflowShare& share) {
  if (!matches_public_fixture(value, summary, state)) return kPayloadChanged;
  if (!is_uuid_member(value, "id")) return "workflows_share_invalid";
  const std::string id = value["id"];
  auto url = value.find("publicUrl");
  if (url == value.end() || !url->is_string()) return "workflows_share_invalid";
  // Compared as exact text: base B and id U must give B/share/U/ with the closing slash. A base
  // that itself ends in a slash would make the expected link hold two in a row.
  std::string expected_url = std::string(public_base) + "/share/" + id + "/";
  if (url->get_ref<const std::string&>() != expected_url) return "workflows_share_url_invalid";
  auto expires = value.find("expiresAt");
  // An expiry equal to `now` already counts as expired, and a number with a fraction part is
  // refused even if its value is whole.
  if (expires == value.end() || !expires->is_number_integer() || expires->get<std::int64_t>() <= now) {
    return "workflows_share_expiry_invalid";
  }
  share = sealed_case::WorkflowShare{id, std::string(artifact_of(summary)), std::move(expected_url)};
  return std::nullopt;
}

// Accepts one share of each kind: a second summary is a duplicate even under a new id, and so is a
// known id under the other kind. Shares, counter and flags change only after these tests pass.
Refusal record_created(SessionWorkflowsState& state, const WorkflowShareDecision& decision, const core::Json& reply,
                       std::string_view public_base, std::int64_t now) {
  sealed_case::WorkflowShare share;
  if (Refusal refusal = share_record_refusal(reply, decision.summary, state, public_base, now, share)) return refusal;
  for (const auto& recorded : state.shares) {
    if (recorded.id == share.id || recorded.kind == share.kind) return kDuplicateShare;
  }
  state.shares.push_back(std::move(share));
  ++state.progress.share_creates;
  (decision.summary ? state.progress.summary_published : state.progress.transcript_published) = true;
  return std::nullopt;
}

// Compares a listing with what record_created stored. The listing is counted before its reply is
// judged, so share_lists also includes replies that are then refused.
Refusal record_listed(SessionWorkflowsState& state, const WorkflowShareDecision& decision, const core::Json& reply,
                      std::string_view public_base, std::int64_t now) {
  ++state.progress.share_lists;
  if (!reply.is_array()) return "workflows_share_list_invalid";
  if (reply.size() > 1) return kDuplicateShare;
  // An empty list is a normal answer, for instance before the first create; it passes without
  // setting a reused flag.
  if (reply.empty()) return std::nullopt;
  sealed_case::WorkflowShare listed;
  if (Refusal refusal = share_record_refusal(reply.front(), decision.summary, state, public_base, now, listed)) {
    return refusal;
  }
  const sealed_case::WorkflowShare* recorded =
      find_recorded_share(state, fixture_source_key(state.session_id, decision.summary));
  // A listed share with the right content still needs a create recorded in this run. Reuse means
  // the same id: if the create gave U, a listing with U sets the reused flag and one with V is
  // refused.
  if (!recorded) return "workflows_preexisting_share_rejected";
  if (recorded->id != listed.id) return "workflows_share_reuse_changed";
  (decision.summary ? state.progress.summary_reused : state.progress.transcript_reused) = true;
  return std::nullopt;
}

}  // namespace

// Session "m1" with `summary` false gives "m1/transcript". The guard, the reply checks and
// find_recorded_share all build keys here, so they agree on the form.
std::string fixture_source_key(std::string_view session_id, bool summary) {
  return std::string(session_id) + "/" + std::string(summary ? sealed_case::kWorkflowSummaryId : "transcript");
}

// Further members are ignored, because share records also carry id, publicUrl and expiresAt; the
// closed member set of a request body is enforced by has_publication_members. schemaVersion must
// be the integer 1: the text "1" or the number 1.0 fails.
bool matches_public_fixture(const core::Json& value, bool summary, const SessionWorkflowsState& state) {
  if (!value.is_object()) return false;
  auto version = value.find("schemaVersion");
  return string_member_is(value, "sourceKey", fixture_source_key(state.session_id, summary)) &&
         string_member_is(value, "artifactType", artifact_of(summary)) &&
         string_member_is(value, "contentFormat", summary ? "markdown" : "plain_text") && version != value.end() &&
         version->is_number_integer() && *version == 1 && string_member_is(value, "title", state.title) &&
         string_member_is(value, "meetingDate", state.meeting_date) &&
         string_member_is(value, "content",
                          summary ? sealed_case::kWorkflowPublicSummary : sealed_case::kWorkflowPublicTranscript);
}

// Applies the tests used for create and list replies but reads the state only: nothing is recorded
// or counted.
core::Result<sealed_case::WorkflowShare> check_public_share_record(const core::Json& value, bool summary,
                                                            const SessionWorkflowsState& state,
                                                            std::string_view public_base, std::int64_t now) {
  sealed_case::WorkflowShare share;
  if (Refusal refusal = share_record_refusal(value, summary, state, public_base, now, share)) {
    return core::fail(std::string(*refusal));
  }
  return share;
}

// The pointer leads into state.shares, so it holds only until that vector changes; use it while
// the state's lock is held. Shares of any other kind are skipped.
const sealed_case::WorkflowShare* find_recorded_share(const SessionWorkflowsState& state, std::string_view source_key) {
  for (const auto& share : state.shares) {
    const bool summary = share.kind == kWorkflowSummaryArtifact;
    if ((summary || share.kind == kWorkflowTranscriptArtifact) &&
        fixture_source_key(state.session_id, summary) == source_key) {
      return &share;
    }
  }
  return nullptr;
}

core::Result<std::optional<WorkflowShareDecision>> guard_workflow_sharing(std::string_view operation,
                                                                          std::string_view id,
                                                                          const std::optional<core::Json>& body,
                                                                          std::int64_t expected_user_id) {
  // A success holding an empty optional, which the caller must tell apart from a refusal: no
  // decision means there is no outcome to record.
  if (!sealed_case::is_workflow_check_active()) return std::optional<WorkflowShareDecision>{};
  if (operation == "listDeliveries" || operation == "sentDeliveries" || operation == "pendingDeliveries") {
    return core::fail("workflows_delivery_reads_not_in_case");
  }
  auto state = QV_TRY(sealed_case::lock_session_workflows_state());
  QV_TRY(sealed_case::verify_workflows_isolation(state));
  // Cleared before the verdict, so a refused request does not leave an earlier reply marked as
  // recorded. response_status keeps its old value and means something only while this flag is set.
  state->response_recorded = false;
  WorkflowShareDecision decision;
  if (Refusal refusal = check_request(*state, operation, id, body, expected_user_id, decision)) {
    // Only refusals from check_request are counted as unexpected; delivery reads, lock errors and
    // isolation errors return earlier without being counted.
    sealed_case::count_workflow_unexpected(*state, *refusal);
    return core::fail(std::string(*refusal));
  }
  // Taken at the moment of permission: a create allowed just before clean-up begins is still fully
  // recorded when its reply comes later.
  decision.cleanup = state->cleanup_active;
  // Each decision handed out needs one call of record_workflow_sharing_outcome, or the request
  // stays pending.
  ++state->pending_requests;
  return std::optional<WorkflowShareDecision>{decision};
}

void record_workflow_sharing_outcome(const WorkflowShareDecision& decision, std::string_view operation,
                                     const core::Result<core::Json>& result, std::string_view public_base,
                                     std::int64_t now) {
  auto state = sealed_case::lock_session_workflows_state();
  if (!state) return;
  auto& s = **state;
  if (s.pending_requests > 0) --s.pending_requests;
  // Requests allowed during clean-up only lower the pending count here; their replies change
  // neither the shares nor the progress.
  if (decision.cleanup) return;
  const bool create = operation == "createShare";
  if (!result) {
    // A create that ended in an error may still have made a share on the server, whose id is then
    // unknown here, hence the separate create_uncertain mark.
    s.failure = create ? "workflows_create_uncertain" : "workflows_sharing_request_failed";
    if (create) s.create_uncertain = true;
    return;
  }
  Refusal failure;
  if (create) {
    failure = record_created(s, decision, *result, public_base, now);
    // The server answered, but the refused record was not added to `shares`, so this create is
    // uncertain too.
    if (failure) s.create_uncertain = true;
  } else if (operation == "listShares") {
    failure = record_listed(s, decision, *result, public_base, now);
  }
  // A successful revocation takes neither branch above, so `failure` is empty and nothing is
  // counted.
  if (failure) sealed_case::count_workflow_unexpected(s, *failure);
}

void note_workflow_share_preparation(std::string_view session_id, std::int64_t expected_user_id) {
  if (!sealed_case::is_workflow_check_active()) return;
  auto state = sealed_case::lock_session_workflows_state();
  if (!state) return;
  auto& s = **state;
  // The same window of steps as check_publication, so a dialog is prepared only when a publication
  // could follow.
  if (!s.readback && s.step >= 4 && s.step <= 7 && session_id == s.session_id && expected_user_id == s.account) {
    ++s.progress.prepares;
  } else {
    sealed_case::count_workflow_unexpected(s, "workflows_prepare_unexpected");
  }
}

void note_workflow_sharing_reply(int status) {
  if (!sealed_case::is_workflow_check_active()) return;
  auto state = sealed_case::lock_session_workflows_state();
  if (!state) return;
  (*state)->response_recorded = true;
  (*state)->response_status = static_cast<std::uint16_t>(status);
}

}  // namespace quorvil::selfcheck::session_workflows
