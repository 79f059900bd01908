// What the sharing command lets through while the session-workflows check runs, and what it
// records of each allowed request's reply, in a marked root for the check's account.
#include "selfcheck/session_workflows/workflow_share_guard.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "support/check_stage_root.h"

namespace quorvil::selfcheck::session_workflows::share_guard {
namespace {

using Json = core::Json;

// The account that owns the installed state and the default caller in `guard`; rows that need a
// stranger use this value plus one.
constexpr storage::UserId kAccount = 43;
constexpr std::string_view kMeeting = "quorvil-workflow-meeting-42";
constexpr std::string_view kBase = "https://product.test";
// A fixed clock handed to the recorder, which makes the expiry limit exact: a share ending at
// `kNow + 1` is accepted, one ending at `kNow` is refused.
constexpr std::int64_t kNow = 1'800'000'000;
// This id and the next are both well-formed UUIDs. A refusal of the second is therefore about
// which share it names, not about its format.
constexpr const char* kShareId = "0b7e5d8a-3f4c-4a6b-9c1d-2e3f4a5b6c7d";
constexpr const char* kOtherId = "1c8f6e9b-4a5d-4b7c-8d2e-3f4a5b6c7d8e";
constexpr const char* kKey = "6f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";

// Stops the build when the length of either shared public text changes, before a test can run
// against altered content.
static_assert(sealed_case::kWorkflowPublicTranscript.size() == 59);
static_assert(sealed_case::kWorkflowPublicSummary.size() == 90);

// The nine-member body the guard accepts for either kind. Title and date have to equal those set
// by `install`, since the body is checked against the fixture; rows then change one member at a
// time.
Json publication(bool summary) {
  return {{"sourceKey", fixture_source_key(kMeeting, summary)},
          {"artifactType", summary ? "meeting_summary" : "meeting_transcript"},
          {"contentFormat", summary ? "markdown" : "plain_text"},
          {"schemaVersion", 1},
          {"title", "Quorvil workflow meeting 42"},
          {"meetingDate", "2026-01-02"},
          {"content", summary ? sealed_case::kWorkflowPublicSummary : sealed_case::kWorkflowPublicTranscript},
          {"expiryMode", "30_days"},
          {"idempotencyKey", kKey}};
}

// Shapes a server reply from the request: the two members that only a request carries go, and an
// id, a link and an expiry come in. The link is built from the same id, so a row that passes
// another id still gets a consistent record.
Json share_record(bool summary, const std::string& id = kShareId) {
  Json record = publication(summary);
  record.erase("expiryMode");
  record.erase("idempotencyKey");
  record["id"] = id;
  record["publicUrl"] = std::string(kBase) + "/share/" + id + "/";
  record["expiresAt"] = kNow + 1;
  return record;
}

// Sets the process-wide check state up before each test and takes it down afterwards, since the
// guard reads that state rather than taking it as an argument.
class WorkflowShareGuardTest : public ::testing::Test {
 protected:
  // Stages left from an earlier test are cleared before this check's mode is initialised. `m_root`
  // is a member, so it already exists when this body runs.
  WorkflowShareGuardTest() {
    sealed_case::clear_check_stages();
    sealed_case::UiCheckCase record;
    record.which = sealed_case::kSessionWorkflowsMode;
    EXPECT_TRUE(sealed_case::init_capture_check_state(record));
  }
  // Runs before `m_root` is destroyed, so the shared state no longer refers to the root by the
  // time the root goes away.
  ~WorkflowShareGuardTest() override {
    sealed_case::clear_ui_check_case();
    sealed_case::clear_check_stages();
  }

  // Installs a state in which the fixture's requests are allowed. `change` is applied last, so a
  // test can override any default, the step included. A failed assertion leaves only this
  // function, not the calling test.
  void install(const std::function<void(sealed_case::SessionWorkflowsState&)>& change = {}) {
    sealed_case::SessionWorkflowsState state;
    state.root = m_root.root();
    state.session_id = m_root.meeting();
    state.title = "Quorvil workflow meeting 42";
    state.meeting_date = "2026-01-02";
    state.account = kAccount;
    // At step 4 publication is open; one row moves back to step 2 and is refused.
    state.step = 4;
    if (change) change(state);
    ASSERT_TRUE(sealed_case::install_session_workflows_state(std::move(state)));
  }

  // Returns a copy, and the lock ends with this function, so a test can hold the result while it
  // calls the guard again.
  static sealed_case::SessionWorkflowsState snapshot() {
    auto locked = sealed_case::lock_session_workflows_state();
    EXPECT_TRUE(locked);
    return **locked;
  }

  // Folds the guard's three outcomes into one string: an error gives its code, a success without a
  // decision gives "outside", and a decision gives the kind of share it is for.
  static std::string guard(std::string_view operation, std::string_view id, std::optional<Json> body,
                           std::int64_t user = kAccount) {
    auto decision = guard_workflow_sharing(operation, id, body, user);
    if (!decision) return decision.error().message;
    if (!*decision) return "outside";
    return (*decision)->summary ? "summary" : "transcript";
  }

  testing::CheckStageRoot m_root{kAccount, std::string(kMeeting)};
};

// Shows that delivery reads are refused before the state is looked up: with no record installed, a
// listing reports `workflows_not_ready` while a delivery read still gets its own code.
TEST_F(WorkflowShareGuardTest, DeliveryReadsAreRefusedEvenBeforeTheRecordExists) {
  EXPECT_EQ(guard("pendingDeliveries", "", std::nullopt), "workflows_delivery_reads_not_in_case");
  EXPECT_EQ(guard("listShares", "", Json{{"sourceKey", fixture_source_key(kMeeting, true)}}), "workflows_not_ready");
  install();
  EXPECT_EQ(guard("listDeliveries", "", std::nullopt), "workflows_delivery_reads_not_in_case");
  // This refusal is silent: unlike the others, it neither counts as an unexpected action nor sets
  // the run's failure.
  EXPECT_EQ(snapshot().progress.unexpected_actions, 0u);
  EXPECT_FALSE(snapshot().failure);
}

// Every row checks the answer and also what the guard wrote to the state, because later steps
// judge the run by that record.
TEST_F(WorkflowShareGuardTest, OnlyTheFixturesOwnRequestsPassInTheirStages) {
  const Json summary_list = {{"sourceKey", fixture_source_key(kMeeting, true)}};
  const Json transcript_list = {{"sourceKey", fixture_source_key(kMeeting, false)}};
  // Changes a fresh copy of the valid body, so a row shows just its one deviation.
  auto with = [](bool summary, const std::function<void(Json&)>& change) {
    Json body = publication(summary);
    change(body);
    return body;
  };
  struct Case {
    const char* name;
    std::function<void(sealed_case::SessionWorkflowsState&)> state;
    std::string operation;
    std::string id;
    std::optional<Json> body;
    std::string expected;
    std::int64_t user = kAccount;
  };
  // An active clean-up needs both flags. With `cleanup_requested` alone, as in the row closed
  // without the clean-up, even a listing is refused. The recorded share gives the revocation rows
  // an id that may be revoked.
  auto cleaning = [](sealed_case::SessionWorkflowsState& s) {
    s.cleanup_active = s.cleanup_requested = true;
    s.shares.push_back({kShareId, "meeting_summary", ""});
  };
  // An empty `state` leaves the defaults of `install`, and a row without a user gets `kAccount`.
  // Schema version 1.0 is refused although the JSON library compares it equal to 1, so the
  // number's type counts too. Speaker spans are accepted with a transcript but not with a summary.
  const std::vector<Case> cases = {
      {"the summary's listing", {}, "listShares", "", summary_list, "summary"},
      {"the transcript's listing", {}, "listShares", "", transcript_list, "transcript"},
      {"the summary's publication", {}, "createShare", "", publication(true), "summary"},
      {"a transcript publication with speaker spans", {}, "createShare", "",
       with(false, [](Json& b) { b["speakerSpans"] = Json::array(); }), "transcript"},
      {"speaker spans on the summary", {}, "createShare", "",
       with(true, [](Json& b) { b["speakerSpans"] = Json::array(); }), "workflows_public_payload_changed"},
      {"a tenth member", {}, "createShare", "", with(true, [](Json& b) { b["extra"] = 1; }),
       "workflows_public_payload_changed"},
      {"a member missing", {}, "createShare", "", with(true, [](Json& b) { b.erase("title"); }),
       "workflows_public_payload_changed"},
      {"another expiry", {}, "createShare", "", with(true, [](Json& b) { b["expiryMode"] = "7_days"; }),
       "workflows_public_payload_changed"},
      {"a key that is no UUID", {}, "createShare", "", with(true, [](Json& b) { b["idempotencyKey"] = "key-1"; }),
       "workflows_public_payload_changed"},
      {"other content", {}, "createShare", "", with(false, [](Json& b) { b["content"] = "private"; }),
       "workflows_public_payload_changed"},
      {"schema version 1.0", {}, "createShare", "", with(true, [](Json& b) { b["schemaVersion"] = 1.0; }),
       "workflows_public_payload_changed"},
      {"a publication with an id", {}, "createShare", kShareId, publication(true), "workflows_publication_forbidden"},
      {"a publication before the calendar", [](auto& s) { s.step = 2; }, "createShare", "", publication(true),
       "workflows_publication_forbidden"},
      {"a publication in the clean-up", cleaning, "createShare", "", publication(true),
       "workflows_publication_forbidden"},
      {"another account", {}, "listShares", "", summary_list, "workflows_publication_forbidden", kAccount + 1},
      {"a readback", [](auto& s) { s.readback = true; }, "listShares", "", summary_list,
       "workflows_publication_forbidden"},
      {"after the final report", [](auto& s) { s.report_written = true; }, "listShares", "", summary_list,
       "workflows_publication_forbidden"},
      {"closed without the clean-up", [](auto& s) { s.cleanup_requested = true; }, "listShares", "", summary_list,
       "workflows_publication_forbidden"},
      {"a body without a source key", {}, "listShares", "", Json::object(), "workflows_source_key_missing"},
      {"no body", {}, "createShare", "", std::nullopt, "workflows_source_key_missing"},
      {"another meeting's key", {}, "listShares", "", Json{{"sourceKey", "other/transcript"}},
       "workflows_foreign_share_rejected"},
      {"a listing with an id", {}, "listShares", kShareId, summary_list, "workflows_share_request_invalid"},
      {"a listing with two members", {}, "listShares", "", Json{{"sourceKey", summary_list["sourceKey"]}, {"a", 1}},
       "workflows_share_request_invalid"},
      {"a revocation before the clean-up", [](auto& s) { s.shares.push_back({kShareId, "meeting_summary", ""}); },
       "revokeShare", kShareId, std::nullopt, "workflows_foreign_share_rejected"},
      {"a revocation of the recorded share", cleaning, "revokeShare", kShareId, std::nullopt, "summary"},
      {"a revocation of another share", cleaning, "revokeShare", kOtherId, std::nullopt,
       "workflows_foreign_share_rejected"},
      {"a revocation with a body", cleaning, "revokeShare", kShareId, Json::object(),
       "workflows_publication_forbidden"},
      {"an update", {}, "updateShare", kShareId, publication(true), "workflows_sharing_operation_forbidden"},
      {"a delivery", {}, "createDelivery", "", summary_list, "workflows_sharing_operation_forbidden"},
  };
  for (const auto& c : cases) {
    // Without a reset, the counters and the first failure of one row would carry over into the
    // next.
    sealed_case::clear_check_stages();
    install(c.state);
    EXPECT_EQ(guard(c.operation, c.id, c.body, c.user), c.expected) << c.name;
    const auto after = snapshot();
    // The two kind names are the only expected values that mean success; any other string is the
    // refusal's code.
    const bool allowed = c.expected == "summary" || c.expected == "transcript";
    // An allowed request stays pending until its outcome is recorded, so 1 is right here. A
    // refused one never becomes pending; it adds one unexpected action and its code becomes the
    // failure.
    EXPECT_EQ(after.pending_requests, allowed ? 1u : 0u) << c.name;
    EXPECT_EQ(after.progress.unexpected_actions, allowed ? 0u : 1u) << c.name;
    EXPECT_EQ(after.failure.value_or("none"), allowed ? "none" : c.expected) << c.name;
  }
}

// The caller always gets the code for its own refusal, while the record keeps the earliest
// failure, so the two can differ.
TEST_F(WorkflowShareGuardTest, ARefusalKeepsTheFirstFailureAndTheIsolationIsCheckedFirst) {
  install([](auto& s) { s.failure = "workflows_calendar_open_unexpected"; });
  EXPECT_EQ(guard("updateShare", kShareId, publication(true)), "workflows_sharing_operation_forbidden");
  EXPECT_EQ(snapshot().failure.value_or(""), "workflows_calendar_open_unexpected");
  // Moves the active account away while the state still names the old one. The request itself is
  // valid, so the mismatch alone decides the answer.
  storage::set_active_account_scope(kAccount + 1);
  EXPECT_EQ(guard("listShares", "", Json{{"sourceKey", fixture_source_key(kMeeting, true)}}),
            "workflows_account_changed");
  // Still 1, from the refused update: the account mismatch is reported to the caller but not
  // counted.
  EXPECT_EQ(snapshot().progress.unexpected_actions, 1u);
  // The scope is set outside the installed state, so clearing the stages is not relied on to
  // restore it.
  storage::set_active_account_scope(kAccount);
}

// Feeds replies straight to the recorder, without the guard or a server, to fix what each one adds
// to the run's record.
TEST_F(WorkflowShareGuardTest, RepliesAreRecordedAgainstTheSharesThisRunCreated) {
  // The first member selects the summary. The second is set only in the row for a failure during
  // the clean-up, where the failed reply leaves the run's failure unset.
  const WorkflowShareDecision summary{true, false};
  const WorkflowShareDecision transcript{false, false};
  struct Case {
    const char* name;
    std::function<void(sealed_case::SessionWorkflowsState&)> state;
    WorkflowShareDecision decision;
    std::string operation;
    core::Result<Json> reply;
    std::string failure;
    // Optional further checks; the loop already verifies the pending count, the failure and the
    // unexpected actions for each row.
    std::function<void(const sealed_case::SessionWorkflowsState&)> expect = {};
  };
  auto with = [](bool kind, const std::function<void(Json&)>& change) {
    Json record = share_record(kind);
    change(record);
    return record;
  };
  // Records the share without a link. The listing row still recognises it as the created one, so
  // reuse does not depend on the stored link.
  auto created = [](sealed_case::SessionWorkflowsState& s) { s.shares.push_back({kShareId, "meeting_summary", ""}); };
  // Two rules for an existing failure meet here. A reply with wrong content keeps the earlier
  // code, while a request that failed replaces it. A failed creation also sets `create_uncertain`,
  // as the server may or may not have made the share. An extra reply member is tolerated, unlike
  // in a request.
  const std::vector<Case> cases = {
      {"a created summary", {}, summary, "createShare", share_record(true), "none",
       [](const auto& s) {
         // Asserted rather than expected, because the next check indexes the first element.
         ASSERT_EQ(s.shares.size(), 1u);
         EXPECT_EQ(s.shares[0], (sealed_case::WorkflowShare{kShareId, "meeting_summary",
                                                     std::string(kBase) + "/share/" + kShareId + "/"}));
         EXPECT_TRUE(s.progress.summary_published);
         EXPECT_FALSE(s.progress.transcript_published);
         EXPECT_EQ(s.progress.share_creates, 1u);
       }},
      {"an extra member", {}, summary, "createShare", with(true, [](Json& r) { r["private"] = true; }), "none"},
      {"the private image in the content", {}, summary, "createShare",
       with(true, [](Json& r) { r["content"] = "# Owned summary\n\n![private fixture](private.png)"; }),
       "workflows_public_payload_changed"},
      {"an id that is no UUID", {}, transcript, "createShare", with(false, [](Json& r) { r["id"] = "share-1"; }),
       "workflows_share_invalid"},
      {"a link under another base", {}, transcript, "createShare",
       with(false, [](Json& r) { r["publicUrl"] = std::string("https://other.test/share/") + kShareId + "/"; }),
       "workflows_share_url_invalid"},
      {"an expiry of now", {}, summary, "createShare", with(true, [](Json& r) { r["expiresAt"] = kNow; }),
       "workflows_share_expiry_invalid"},
      {"an expiry of 1.5", {}, summary, "createShare", with(true, [](Json& r) { r["expiresAt"] = 1.5; }),
       "workflows_share_expiry_invalid"},
      {"a second summary share", created, summary, "createShare", share_record(true, kOtherId),
       "workflows_duplicate_share", [](const auto& s) { EXPECT_TRUE(s.create_uncertain); }},
      {"an empty listing", {}, summary, "listShares", Json::array(), "none",
       [](const auto& s) {
         // An empty listing is valid and counted, but finding nothing is no proof of reuse.
         EXPECT_EQ(s.progress.share_lists, 1u);
         EXPECT_FALSE(s.progress.summary_reused);
       }},
      {"the created share listed", created, summary, "listShares", Json::array({share_record(true)}), "none",
       [](const auto& s) { EXPECT_TRUE(s.progress.summary_reused); }},
      {"another share listed", created, summary, "listShares", Json::array({share_record(true, kOtherId)}),
       "workflows_share_reuse_changed"},
      {"a bad listing after an earlier failure keeps it",
       [](auto& s) {
         // Sets an earlier failure and a recorded share, so the foreign id in the listing would
         // otherwise yield `workflows_share_reuse_changed`.
         s.failure = "workflows_calendar_open_unexpected";
         s.shares.push_back({kShareId, "meeting_summary", ""});
       },
       summary, "listShares", Json::array({share_record(true, kOtherId)}), "workflows_calendar_open_unexpected"},
      {"a share this run never made", {}, transcript, "listShares", Json::array({share_record(false)}),
       "workflows_preexisting_share_rejected"},
      {"two entries", created, summary, "listShares", Json::array({share_record(true), share_record(true, kOtherId)}),
       "workflows_duplicate_share"},
      {"a listing that is no array", {}, summary, "listShares", share_record(true), "workflows_share_list_invalid"},
      {"a failed creation replaces the first failure",
       [](auto& s) { s.failure = "workflows_calendar_open_unexpected"; }, summary, "createShare",
       core::fail("Unable to reach the sharing server"), "workflows_create_uncertain",
       [](const auto& s) { EXPECT_TRUE(s.create_uncertain); }},
      {"a failed listing", [](auto& s) { s.failure = "workflows_calendar_open_unexpected"; }, summary, "listShares",
       core::fail("Sharing request failed"), "workflows_sharing_request_failed"},
      {"a failure after the clean-up began", {}, WorkflowShareDecision{true, true}, "revokeShare",
       core::fail("Sharing request failed"), "none"},
  };
  for (const auto& c : cases) {
    sealed_case::clear_check_stages();
    install([&](auto& s) {
      // Rows given `{}` hold an empty function, and calling one would throw.
      if (c.state) c.state(s);
      // Stands in for the guard, which would have raised this count when it let the request
      // through. Each outcome must bring it back to 0, failures included, or the request would
      // look unfinished.
      s.pending_requests = 1;
    });
    record_workflow_sharing_outcome(c.decision, c.operation, c.reply, kBase, kNow);
    const auto after = snapshot();
    EXPECT_EQ(after.pending_requests, 0u) << c.name;
    EXPECT_EQ(after.failure.value_or("none"), c.failure) << c.name;
    // A reply that does not check out is counted; a failed request is not.
    const bool counted = c.reply && c.failure != "none";
    EXPECT_EQ(after.progress.unexpected_actions, counted ? 1u : 0u) << c.name;
    // Runs after the common checks, on the same snapshot.
    if (c.expect) c.expect(after);
  }
}

// Shows how long a noted status lasts: it stays readable until the next allowed request.
TEST_F(WorkflowShareGuardTest, TheReplyNoteKeepsTheLastStatus) {
  install();
  note_workflow_sharing_reply(410);
  EXPECT_TRUE(snapshot().response_recorded);
  EXPECT_EQ(snapshot().response_status, 410);
  // Letting a new request through clears the note, so an old status can't be taken for the new
  // request's reply.
  EXPECT_EQ(guard("listShares", "", Json{{"sourceKey", fixture_source_key(kMeeting, false)}}), "transcript");
  EXPECT_FALSE(snapshot().response_recorded);
}

// Unlike the guard, this call returns nothing to judge, so the test reads the effect from the
// state: either one preparation, or one unexpected action with its failure code.
TEST_F(WorkflowShareGuardTest, APackageIsCountedOnlyForTheFixturesDialogsInTheirSteps) {
  struct Case {
    const char* name;
    std::uint64_t step;
    bool readback;
    std::string_view meeting;
    std::int64_t user;
    bool counted;
  };
  // Steps 4 and 7 are accepted and step 2 is not. The other refused rows use steps from that
  // range, so the readback flag, the meeting or the account is what turns them down.
  const Case cases[] = {
      {"the first dialog", 4, false, kMeeting, kAccount, true},
      {"the last dialog", 7, false, kMeeting, kAccount, true},
      {"before the hand-over ended", 2, false, kMeeting, kAccount, false},
      {"in the readback", 4, true, kMeeting, kAccount, false},
      {"another meeting", 5, false, "another-meeting", kAccount, false},
      {"another account", 6, false, kMeeting, kAccount + 1, false},
  };
  for (const auto& c : cases) {
    // Names the row for all three expectations below, which carry no message of their own.
    SCOPED_TRACE(c.name);
    sealed_case::clear_check_stages();
    install([&](sealed_case::SessionWorkflowsState& s) {
      s.step = c.step;
      s.readback = c.readback;
    });
    note_workflow_share_preparation(c.meeting, c.user);
    const auto s = snapshot();
    EXPECT_EQ(s.progress.prepares, c.counted ? 1u : 0u);
    EXPECT_EQ(s.progress.unexpected_actions, c.counted ? 0u : 1u);
    // Both branches need a common type, hence the explicit optional; the counted case also proves
    // that no failure was set.
    EXPECT_EQ(s.failure, c.counted ? std::nullopt : std::optional<std::string_view>("workflows_prepare_unexpected"));
  }
}

}  // namespace
}  // namespace quorvil::selfcheck::session_workflows::share_guard
