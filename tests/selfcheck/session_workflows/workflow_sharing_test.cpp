// The calendar and sharing check's shares made, re-used, refused and revoked through the real
// sharing command against the fake product server, and read back as an anonymous visitor reads
// them: what the command lets through and what the check's record keeps of each reply.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include <nlohmann/json.hpp>

#include "sealed_case/check_stages.h"
#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/session_workflows/public_share_fetch.h"
#include "selfcheck/session_workflows/public_share_reads.h"
#include "selfcheck/session_workflows/workflow_cleanup.h"
#include "settings/product_server_override.h"
#include "sharing_commands/sharing_fixture.h"
#include "selfcheck/session_workflows/workflow_share_guard.h"
#include "support/check_stage_root.h"
#include "support/run_task.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace quorvil::selfcheck::session_workflows::through_command {
namespace {

using Json = core::Json;
using selfcheck::session_workflows::fixture_source_key;

// Has to agree in three places: the signed-in user, the installed state and the owner of the
// seeded share.
constexpr storage::UserId kAccount = 1;
constexpr const char* kMeeting = "quorvil-workflow-meeting-42";
constexpr const char* kTitle = "Quorvil owned workflow 42";
constexpr const char* kDate = "2026-01-02";

// Takes the idempotency key from the caller, so that each creation in a test can carry its own.
// Title and date come from the constants that `install` also uses, which the guard compares.
Json publication(bool summary, const std::string& key) {
  return {{"sourceKey", fixture_source_key(kMeeting, summary)},
          {"artifactType", summary ? "meeting_summary" : "meeting_transcript"},
          {"contentFormat", summary ? "markdown" : "plain_text"},
          {"schemaVersion", 1},
          {"title", kTitle},
          {"meetingDate", kDate},
          {"content", summary ? sealed_case::kWorkflowPublicSummary : sealed_case::kWorkflowPublicTranscript},
          {"expiryMode", "30_days"},
          {"idempotencyKey", key}};
}

// Adds the check's state to the sharing command fixture, so requests pass through the guard, the
// command and the fake server in one go.
class WorkflowSharingTest : public sharing_commands::SharingTest {
 protected:
  // The two optionals let the body choose the order: state cleared and initialised first, then the
  // server override, then the marked root. The override needs a running server, so a missing one
  // is skipped here and each test asserts it instead.
  WorkflowSharingTest() {
    sealed_case::clear_check_stages();
    sealed_case::UiCheckCase record;
    record.which = sealed_case::kSessionWorkflowsMode;
    EXPECT_TRUE(sealed_case::init_capture_check_state(record));
    if (product) m_built_in.emplace(product->base_url());
    m_root.emplace(kAccount, std::string(kMeeting));
  }
  // Clears the shared state while the root and the server override still exist, as members are
  // destroyed after this body.
  ~WorkflowSharingTest() override {
    sealed_case::clear_ui_check_case();
    sealed_case::clear_check_stages();
  }

  // The caller picks the step; the tests use 4 and 6, and creations are allowed in both.
  void install(std::uint64_t step) {
    sealed_case::SessionWorkflowsState state;
    state.root = m_root->root();
    state.session_id = kMeeting;
    state.title = kTitle;
    state.meeting_date = kDate;
    state.account = kAccount;
    state.step = step;
    ASSERT_TRUE(sealed_case::install_session_workflows_state(std::move(state)));
  }
  // Needs an installed state. The lock lasts only for this expression, so the copy can be kept
  // across further commands.
  static sealed_case::SessionWorkflowsState snapshot() { return **sealed_case::lock_session_workflows_state(); }

  // "ok" and the reply, or the command's error text.
  std::pair<std::string, Json> send(const std::string& operation, Json id, Json body) {
    // A request can fail at two levels, as a command that gives no answer or as an answer that is
    // not ok; both end up as the text in `first`.
    auto answer = share(operation, std::move(id), std::move(body));
    if (!answer) return {answer.error().message, Json()};
    if (!answer->ok) return {answer->error_text(), Json()};
    return {"ok", answer->value};
  }

  // Reads as an anonymous visitor. A status such as "404" is a successful read, while a read that
  // fails yields its error text, so the two can't be confused.
  std::string public_status(const std::string& id) {
    auto read = testing::run(fetch_public_share(id));
    return read ? std::to_string(read->status) : read.error().message;
  }
  bool clean_up() {
    // Calls the real clean-up with the signed-in state and waits up to 60 seconds, since it makes
    // several requests to the server.
    return testing::run(run_workflow_cleanup(harness.states().try_state<account::AuthState>(), kAccount),
                        std::chrono::seconds(60));
  }

  std::optional<settings::ScopedProductServerBaseUrl> m_built_in;
  std::optional<testing::CheckStageRoot> m_root;
};

// Follows one summary share through its whole life: created, listed, read publicly, then revoked.
// A foreign request in the middle shows that a refusal does not disturb the share already
// recorded.
TEST_F(WorkflowSharingTest, TheFixturesSharesArePublishedReusedReadPubliclyAndRevoked) {
  ASSERT_TRUE(product);
  sign_in_as(kAccount);
  install(4);
  const Json list_summary = {{"sourceKey", fixture_source_key(kMeeting, true)}};

  auto created = send("createShare", nullptr, publication(true, "6f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"));
  ASSERT_EQ(created.first, "ok");
  const std::string id = created.second["id"];
  auto listed = send("listShares", nullptr, list_summary);
  ASSERT_EQ(listed.first, "ok");
  ASSERT_EQ(listed.second.size(), 1u);
  // Runs the listing entry through the check's own collector; the matching id proves that the
  // listing returned the share just created.
  auto collected = collect_listed_share(kMeeting, listed.second[0], true);
  ASSERT_TRUE(collected) << collected.error().message;
  EXPECT_EQ(collected->id, id);

  // Another meeting's publication never reaches the server.
  product->forget();
  // Differs from an accepted transcript body only in its source key. The request log was emptied
  // just before, so an empty log afterwards means that this creation was stopped before the
  // network.
  Json foreign = publication(false, "7a2f3e4d-5c6b-4a89-9786-b5c4d3e2f1a0");
  foreign["sourceKey"] = "another-meeting/transcript";
  EXPECT_EQ(send("createShare", nullptr, foreign).first, "workflows_foreign_share_rejected");
  EXPECT_TRUE(product->requests().empty());

  // Totals for the three commands so far: one creation, one listing and one refusal. The refusal
  // accounts for the single unexpected action and the failure, and pending is 0 because the two
  // allowed requests have finished.
  auto s = snapshot();
  ASSERT_EQ(s.shares.size(), 1u);
  EXPECT_EQ(s.shares[0].id, id);
  EXPECT_EQ(s.shares[0].url, product->base_url() + "/share/" + id + "/");
  EXPECT_EQ(s.progress.share_creates, 1u);
  EXPECT_EQ(s.progress.share_lists, 1u);
  EXPECT_TRUE(s.progress.summary_published && s.progress.summary_reused);
  EXPECT_EQ(s.progress.unexpected_actions, 1u);
  EXPECT_EQ(s.failure, "workflows_foreign_share_rejected");
  EXPECT_EQ(s.pending_requests, 0u);

  auto read = testing::run(fetch_public_share(id));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->status, 200);
  // Uses the real clock because the share was created through the server, not with the fixed time
  // of the guard's own tests.
  EXPECT_TRUE(public_payload_matches(s.shares[0], kTitle, kDate, *read->body, std::time(nullptr))) << read->body->dump();

  // Revoked only once the clean-up began, then no longer served.
  EXPECT_EQ(send("revokeShare", id, nullptr).first, "workflows_foreign_share_rejected");
  {
    // The braces end the lock before the next command, which has to take the same lock in the
    // guard.
    auto state = sealed_case::lock_session_workflows_state();
    (*state)->cleanup_requested = (*state)->cleanup_active = true;
  }
  // The same request as the one refused above; only the clean-up flags have changed. The server
  // answers 204 without content, so the command's value is null.
  auto revoked = send("revokeShare", id, nullptr);
  EXPECT_EQ(revoked.first, "ok");
  EXPECT_TRUE(revoked.second.is_null());
  EXPECT_TRUE(snapshot().response_recorded);
  EXPECT_EQ(snapshot().response_status, 204);
  // The read itself succeeds and reports 404 without a body, so a revoked share shows up as a
  // status rather than an error.
  auto gone = testing::run(fetch_public_share(id));
  ASSERT_TRUE(gone) << gone.error().message;
  EXPECT_EQ(gone->status, 404);
  EXPECT_FALSE(gone->body);
}

// The clean-up must not rely on the run's own record alone. One share here is recorded and one
// exists only on the server, and both have to be gone.
TEST_F(WorkflowSharingTest, TheCleanUpRevokesEveryShareOfTheFixtureTheServerKnows) {
  ASSERT_TRUE(product);
  sign_in_as(kAccount);
  install(6);
  auto made = send("createShare", nullptr, publication(false, "8b3a4f5e-6d7c-4b9a-8897-c6d5e4f3a2b1"));
  ASSERT_EQ(made.first, "ok");
  const std::string transcript = made.second["id"];
  // A summary share the server holds though this run never recorded it.
  const std::string summary = "9c4b5a6f-7e8d-4cab-99a8-d7e6f5a4b3c2";
  // Turns a request body into a stored share: request-only members are removed, and id, owner,
  // link and times are added. The expiry is an hour ahead, so the share can't lapse during the
  // test.
  Json seeded = publication(true, "");
  seeded.erase("idempotencyKey");
  seeded.erase("expiryMode");
  seeded.update(Json{{"id", summary}, {"owner", kAccount}, {"publicUrl", product->base_url() + "/share/" + summary + "/"},
                     {"expiresAt", std::time(nullptr) + 3600}, {"createdAt", std::time(nullptr)}});
  product->configure({{"share", seeded}});
  // Proves that the seeded share is being served, so that the 404 after the clean-up means it was
  // revoked.
  ASSERT_EQ(public_status(summary), "200");

  EXPECT_TRUE(clean_up());
  const auto s = snapshot();
  EXPECT_TRUE(s.cleanup_requested && s.cleanup_active);
  ASSERT_EQ(s.shares.size(), 2u);
  // The share found by the clean-up is appended after the recorded transcript, and with an empty
  // link, unlike one recorded from a creation reply.
  EXPECT_EQ(s.shares[1], (sealed_case::WorkflowShare{summary, "meeting_summary", ""}));
  EXPECT_EQ(public_status(transcript), "404");
  EXPECT_EQ(public_status(summary), "404");
  // The clean-up's own listings and revocations are not the run's.
  EXPECT_EQ(s.progress.share_lists, 0u);
  // The clean-up's requests pass the guard as allowed ones, so a proper clean-up leaves the run's
  // count of unexpected actions untouched.
  EXPECT_EQ(s.progress.unexpected_actions, 0u);
}

// The share is created normally and the flag is then set by hand, so the clean-up has real work to
// do while the run counts as uncertain.
TEST_F(WorkflowSharingTest, AnUncertainCreationFailsTheCleanUpThatStillRevokes) {
  ASSERT_TRUE(product);
  sign_in_as(kAccount);
  install(4);
  auto made = send("createShare", nullptr, publication(true, "ad5c6b7a-8f9e-4dbc-aab9-e8f7a6b5c4d3"));
  ASSERT_EQ(made.first, "ok");
  (*sealed_case::lock_session_workflows_state())->create_uncertain = true;
  // False although the known share is revoked: after an uncertain creation, removing the recorded
  // shares is not enough for the clean-up to report success.
  EXPECT_FALSE(clean_up());
  // The failure does not cut the work short; the share is no longer served.
  EXPECT_EQ(public_status(made.second["id"]), "404");
}

}  // namespace
}  // namespace quorvil::selfcheck::session_workflows::through_command
