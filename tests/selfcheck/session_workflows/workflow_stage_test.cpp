// The calendar and sharing check's stage in the process, a scripted driver doing what the page
// does: the calendar's hooks, its hand-over and the load through the real commands, the
// fixture command's steps, the share dialogs' package and requests through the real sharing
// command against the fake product server. Then the stage's public reads, clean-up and files.
#include "selfcheck/session_workflows/workflow_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/ids.h"
#include "desktop/incognito.h"
#include "detection/calendar_state.h"
#include "sealed_case/check_stages.h"
#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/session_workflows/public_share_fetch.h"
#include "selfcheck/session_workflows/workflow_fixture.h"
#include "selfcheck/session_workflows/workflow_records.h"
#include "selfcheck/session_workflows/workflow_seed.h"
#include "selfcheck/session_workflows/workflow_steps.h"
#include "selfcheck/ui_driver_dispatch.h"
#include "sealed_case/workflow_calendar_hooks.h"
#include "sessions/session_manager.h"
#include "settings/product_server_override.h"
#include "sharing_commands/sharing_fixture.h"
#include "selfcheck/session_workflows/workflow_share_guard.h"
#include "storage/session_record.h"
#include "support/check_stage_root.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace quorvil::selfcheck::session_workflows::stage {
namespace {

using Json = core::Json;
using selfcheck::session_workflows::fixture_source_key;

// The check root, the sign-in, the calendar requests' scope and the share commands' expected user
// are built from this one id, so a change here moves them together.
constexpr storage::UserId kAccount = 1;

// The stage runs on its own thread while the test thread plays the page, and the two meet in the
// process-wide workflow record, read and changed under its lock. A test calls start(), then
// drive() if the page is to answer, then report(), which joins the thread before the result is
// read.
class WorkflowStageTest : public sharing_commands::SharingTest {
 protected:
  // The stage records and the check case are process-wide, so what an earlier test left is cleared
  // before this case is armed. The root is made before the session manager because the manager's
  // sessions path is resolved once, at its construction.
  WorkflowStageTest() {
    sealed_case::clear_check_stages();
    sealed_case::UiCheckCase record;
    record.which = sealed_case::kSessionWorkflowsMode;
    EXPECT_TRUE(sealed_case::init_capture_check_state(record));
    // Without a product server there is no address to override; tests that need the server assert
    // it themselves before they start the stage.
    if (product) m_built_in.emplace(product->base_url());
    m_root.emplace(kAccount, "unrelated-folder");
    harness.states().state<sessions::SessionManagerState>().manager =
        std::make_shared<sessions::SessionManager>(storage::resolve_sessions_root());
    (void)harness.states().try_manage(std::make_shared<detection::CalendarState>());
    // These labels are the ones command() later names as the calling window, so both windows have
    // to exist before the page's part begins.
    for (const char* label : {"chatbot", "session-calendar"}) {
      (void)harness.shell().create_window(shell::WindowConfig{.label = label});
    }
    // Set before a stage starts, since find_through_calendar expects the probe of the calendar
    // window to record a private view.
    harness.shell().set_private_store_answer(true);
  }
  // A failed ASSERT can leave a test before report() joined the stage, and destroying a joinable
  // std::thread ends the process. The join also comes before the clearing, so the stage doesn't
  // lose its record while running; the root and the server override are members and outlive this
  // body.
  ~WorkflowStageTest() override {
    if (m_stage.joinable()) m_stage.join();
    sealed_case::clear_ui_check_case();
    sealed_case::clear_check_stages();
  }

  // Needs the previous run to have been joined by report(), as assigning to a joinable std::thread
  // terminates the process. The bounds are copied into the lambda because the thread outlives this
  // call.
  void start(WorkflowStageBounds bounds = {}) {
    m_stage = std::thread([this, bounds] {
      // Two results are nested here: the outer one is empty if the stage did not end within three
      // minutes, the inner one is the stage's own report or error. With the outer one empty,
      // m_report stays unset and report() tells it.
      auto ran = core::Runtime::global().block_on(
          run_session_workflows_stage(harness.app(), m_root->root(), false, bounds), std::chrono::minutes(3));
      if (ran) m_report = std::move(*ran);
    });
  }
  // Call it once for each start(), since joining a thread twice throws. The join is also what
  // makes m_report readable here without a lock.
  core::Result<SessionWorkflowsReport> report() {
    m_stage.join();
    EXPECT_TRUE(m_report.has_value()) << "the stage did not end";
    // A stage that ran out of time becomes an ordinary error, so the caller's own check fails with
    // a message instead of reading an empty optional.
    auto ended = m_report ? *m_report : core::Result<SessionWorkflowsReport>(core::fail("stage_unfinished"));
    // Emptied so that a later run in the same test can't be mistaken for this one.
    m_report.reset();
    return ended;
  }

  // The record once the stage installed it.
  static sealed_case::SessionWorkflowsState installed() {
    // Waits without a time limit, so it belongs in tests whose stage gets as far as installing its
    // record. A run that is refused earlier goes straight from start() to report().
    for (;;) {
      // The record is copied while the lock is held and the lock is released on return, so the
      // caller can go on to commands that change the live record.
      if (auto state = sealed_case::lock_session_workflows_state()) return **state;
      std::this_thread::yield();
    }
  }
  // Needs an installed record, as the lock's result is dereferenced unchecked. It is a copy:
  // progress made afterwards needs a new snapshot.
  static sealed_case::SessionWorkflowsState snapshot() { return **sealed_case::lock_session_workflows_state(); }

  // What the fixture command answers the page, the calendar window shown or hidden as given.
  static std::string fixture(std::string_view step, std::string_view window, WorkflowObserved observed,
                             CalendarShown calendar = std::nullopt) {
    // The lock is held until the answer is made, so the step's checks and the changes they lead to
    // happen as one. This calls the referee directly and passes the calendar's visibility in,
    // rather than reading it from the headless windows.
    auto state = sealed_case::lock_session_workflows_state();
    auto answer = answer_workflow_call(**state, step, window, observed, calendar);
    return answer ? "ok" : answer.error().message;
  }

  // Folds three kinds of failure into one string: the call itself failing, the command answering
  // with an error, and a successful answer whose object says success is false. The value is handed
  // out only with "ok", so a caller's variable is untouched after a failure.
  std::string command(const std::string& name, Json args, const std::string& window, Json* value = nullptr) {
    auto answer = harness.call(name, std::move(args), {.window_label = window}, std::chrono::seconds(60));
    if (!answer) return answer.error().message;
    if (!answer->ok) return answer->error_text();
    // The object test comes first because a share listing is an array. An object without a success
    // field counts as a success.
    if (answer->value.is_object() && answer->value.contains("success") && !answer->value["success"].get<bool>()) {
      return answer->value["error"].get<std::string>();
    }
    if (value) *value = answer->value;
    return "ok";
  }

  // The chat window opens the calendar, which shows its views, hands the meeting over and
  // shows it current once the chat window loaded it.
  void find_through_calendar(const sealed_case::SessionWorkflowsState& s) {
    const std::string scope = storage::account_scope_for_user(kAccount);
    // The open is counted before the page reports it. A second one is noted further down because
    // calendar-current is refused while the calendar has been opened just once.
    sealed_case::note_workflow_calendar_open();
    ASSERT_EQ(fixture("calendar-open", "chatbot", {.history = true}, true), "ok");
    // The calendar's page loaded in a private view; the headless page evaluates no driver.
    (void)testing::run(probe_ui_window(harness.app(), "session-calendar", kPrivateStoreAnswerLimit));
    ASSERT_TRUE(snapshot().progress.calendar_private_webview);
    ASSERT_EQ(fixture("calendar-select", "session-calendar", {.week = true, .month = true, .timezone = true}), "ok");
    // The request id r1 ties three commands together: the calendar window asks for the meeting,
    // the chat window loads it under that id, and the chat window acknowledges it. The
    // calendar-loaded step afterwards rests on the counts these leave, so none can be dropped or
    // repeated.
    ASSERT_EQ(command("request_open_calendar_session",
                      {{"requestId", "r1"}, {"sessionId", s.session_id}, {"accountScope", scope}}, "session-calendar"),
              "ok");
    ASSERT_EQ(command("load_session",
                      {{"sessionId", s.session_id}, {"calendarRequestId", "r1"}, {"expectedAccountScope", scope}},
                      "chatbot"),
              "ok");
    ASSERT_EQ(command("complete_calendar_session_request", {{"requestId", "r1"}}, "chatbot"), "ok");
    // The calendar is reported as hidden, not as unknown: the step is refused for a destroyed
    // window.
    ASSERT_EQ(fixture("calendar-loaded", "chatbot", {.content = true}, false), "ok");
    sealed_case::note_workflow_calendar_open();
    ASSERT_EQ(fixture("calendar-current", "session-calendar", {.current = true}), "ok");
  }

  // One share dialog: the package, the listing, the publication when there is none yet, the
  // link copied.
  void share(const sealed_case::SessionWorkflowsState& s, bool summary) {
    Json package;
    ASSERT_EQ(command("prepare_session_share", {{"sessionId", s.session_id}, {"expectedUserId", kAccount}}, "chatbot",
                      &package),
              "ok");
    EXPECT_EQ(package["title"], s.title);
    EXPECT_EQ(package["meetingDate"], s.meeting_date);
    // The key depends on the meeting and on the kind of share, which is how a second dialog of the
    // same kind finds the share the first one made.
    const std::string key = fixture_source_key(s.session_id, summary);
    Json listed;
    ASSERT_EQ(command("sharing_request",
                      {{"operation", "listShares"}, {"id", nullptr}, {"body", {{"sourceKey", key}}},
                       {"expectedUserId", kAccount}},
                      "chatbot", &listed),
              "ok");
    // An empty listing leaves the id empty and leads to a publication; otherwise the first listed
    // share is reused and nothing is created.
    std::string id = listed.empty() ? std::string() : listed[0]["id"].get<std::string>();
    if (id.empty()) {
      // Title and date come from the prepared package, as a page would take them, while the
      // content is the check's public constant for the kind and not text read from the package.
      const Json body = {{"sourceKey", key},
                         {"artifactType", summary ? "meeting_summary" : "meeting_transcript"},
                         {"contentFormat", summary ? "markdown" : "plain_text"},
                         {"schemaVersion", 1},
                         {"title", package["title"]},
                         {"meetingDate", package["meetingDate"]},
                         {"content", summary ? sealed_case::kWorkflowPublicSummary : sealed_case::kWorkflowPublicTranscript},
                         {"expiryMode", "30_days"},
                         {"idempotencyKey", core::new_uuid()}};
      Json created;
      ASSERT_EQ(command("sharing_request",
                        {{"operation", "createShare"}, {"id", nullptr}, {"body", body}, {"expectedUserId", kAccount}},
                        "chatbot", &created),
                "ok");
      id = created["id"];
    }
    ASSERT_EQ(fixture("shared", "chatbot", {.copied = true, .share_id = id}), "ok");
  }

  // The whole page's part; `last` runs before the last dialog's step is reported.
  void drive(const std::function<void()>& last = {}) {
    // One copy serves the whole drive, since the meeting's id, title and date are what it is used
    // for. Shares added later don't show in it.
    const auto s = installed();
    find_through_calendar(s);
    // The summary is published and then reused, and the transcript is published, which takes the
    // record from step 4 to step 7.
    for (const bool summary : {true, true, false}) share(s, summary);
    // The record is still one step short of complete here, so whatever the hook changes is in
    // place before the last dialog takes it from 7 to 8.
    if (last) last();
    share(s, false);
  }

  // Status and failure code share one string, so a read that failed outright shows its code where
  // "404" was expected.
  std::string public_status(const std::string& id) {
    auto read = testing::run(fetch_public_share(id));
    return read ? std::to_string(read->status) : read.error().message;
  }

  std::optional<settings::ScopedProductServerBaseUrl> m_built_in;
  std::optional<testing::CheckStageRoot> m_root;
  std::thread m_stage;
  // Written by the stage's thread and read after the join; empty means that no run has ended in
  // time.
  std::optional<core::Result<SessionWorkflowsReport>> m_report;
};

// The full path with nothing disturbed: the report, the public site, the page's event, the
// meeting's files and the stage's own files are checked in turn, after the stage has ended.
TEST_F(WorkflowStageTest, TheWholeWorkflowPassesRevokesItsSharesAndLeavesTheMeetingUnchanged) {
  ASSERT_TRUE(product);
  sign_in_as(kAccount);
  start();
  drive();
  auto done = report();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->phase, "complete");
  EXPECT_TRUE(done->passed);
  // Four dialogs give four packages and four listings, but two shares, as the second dialog of
  // each kind finds the first one's.
  EXPECT_EQ(done->prepares, 4u);
  EXPECT_EQ(done->share_lists, 4u);
  const auto s = snapshot();
  ASSERT_EQ(s.shares.size(), 2u);
  // A 404 from the public address shows that the share was revoked at the server and not merely
  // dropped from the record.
  for (const auto& share : s.shares) EXPECT_EQ(public_status(share.id), "404") << share.kind;

  // The page, which listed the meetings before, learns of the new one as it became ready.
  const auto changes = payloads("session:state_changed");
  EXPECT_TRUE(std::any_of(changes.begin(), changes.end(),
                          [&](const Json& p) { return p.value("sessionId", "") == s.session_id; }));

  // The meeting as made: its summary with the private link, its silent audio.
  auto scoped = storage::scoped_storage_root(storage::resolve_sessions_root());
  ASSERT_TRUE(scoped);
  EXPECT_EQ(testing::read_file(*scoped / s.session_id / "summary.md"), kOwnedSummary);
  EXPECT_EQ(testing::read_file(*scoped / s.session_id / "audio.wav"), build_silent_wav());
  auto record = storage::load_session_metadata(storage::resolve_sessions_root(), s.session_id);
  ASSERT_TRUE(record && record->meeting);
  EXPECT_EQ(record->meeting->source, "imported");
  EXPECT_EQ(record->state, storage::SessionState::Ready);

  // Both files in the root; the checkpoint is refused to this same process.
  const auto written = read_workflows_checkpoint(m_root->root(), kAccount);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "workflows_fresh_required");
  // A missing phase reads as an empty string and fails the comparison instead of throwing.
  EXPECT_EQ(core::read_json_file(m_root->root() / std::string(kWorkflowsReportFile))->value("phase", ""), "complete");
}

// Both cases let three dialogs pass and disturb the run just before the fourth, so the front end's
// part still completes and the trouble shows in what the stage does afterwards.
TEST_F(WorkflowStageTest, WhatGoesWrongLateStillEndsInTheCleanUpAndAFailedReport) {
  ASSERT_TRUE(product);
  sign_in_as(kAccount);
  struct Case {
    const char* name;
    std::function<void()> last;
    const char* phase;
  };
  const std::vector<Case> cases = {
      {"a third share in the record",
       [] {
         auto state = sealed_case::lock_session_workflows_state();
         (*state)->shares.push_back({core::new_uuid(), "meeting_transcript", ""});
       },
       "workflows_two_shares_required"},
      {"a public site that serves a revoked share",
       [this] { product->configure({{"serveRevoked", true}}); },
       "workflows_cleanup_incomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous pass left its record installed, and a second stage beside it would be refused
    // with workflows_single_case_required.
    sealed_case::clear_check_stages();
    // The server outlives a pass, so its setting is put back before each one and the cases don't
    // depend on their order.
    product->configure({{"serveRevoked", false}});
    start();
    drive(c.last);
    auto done = report();
    // A run that fails this late still returns a report, with the reason in its phase. An error in
    // place of a report is how a stage refused at its start answers.
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->phase, c.phase);
    EXPECT_FALSE(done->passed);
    EXPECT_FALSE(done->cleanup_complete);
    EXPECT_TRUE(done->local_unchanged);
    // A failed run leaves no checkpoint behind.
    EXPECT_FALSE(std::filesystem::exists(m_root->root() / std::string(kWorkflowsCheckpointFile)));
  }
}

// No page is driven, and with a bound of zero the wait for it ends at once. No share has been made
// by then, so the clean-up has nothing left to miss and is complete.
TEST_F(WorkflowStageTest, AFrontEndThatNeverFinishesTimesOutAndASecondStageIsRefused) {
  ASSERT_TRUE(product);
  sign_in_as(kAccount);
  start(WorkflowStageBounds{.ui = std::chrono::seconds(0)});
  auto done = report();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->phase, "workflows_ui_timeout");
  EXPECT_TRUE(done->cleanup_complete);
  // The record of the timed-out run is deliberately left in place; it is what makes this second
  // start an error instead of a report.
  start();
  done = report();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "workflows_single_case_required");
}

// The marker's case comes last because removing the marker can't be undone within the test. It
// also signs the account in first, so the missing account of the first case can't be what refuses
// it.
TEST_F(WorkflowStageTest, NothingIsMadeWithoutAnAccountOrOutsideAMarkedRoot) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"no account", [] { storage::set_active_account_scope(std::nullopt); },
       "workflows_auth_required"},
      {"an unmarked root",
       [this] {
         storage::set_active_account_scope(kAccount);
         std::filesystem::remove(m_root->root() / std::string(sealed_case::kStandaloneUiMarker));
       },
       "workflows_isolation_changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    start();
    auto done = report();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, c.code);
    // Both refusals come before the record is installed, which is also why the loop needs no
    // clearing between its cases.
    EXPECT_FALSE(sealed_case::lock_session_workflows_state());
    EXPECT_FALSE(std::filesystem::exists(m_root->root() / std::string(kWorkflowsReportFile)));
  }
}

}  // namespace
}  // namespace quorvil::selfcheck::session_workflows::stage
