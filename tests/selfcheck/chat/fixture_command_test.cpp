// The chat driver's checkpoints through the command surface: who may send them, the plan while
// the check's account is away, the order of the stages, the one native drop and the driver's
// failure ending the run.
#include "selfcheck/chat/fixture_command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

#include "sealed_case/chat_observers.h"
#include "sealed_case/ui_check_state.h"
#include "shell/file_drop.h"
#include "storage/account_scope.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::chat {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;

// Builds the page flags in their named form with all eight keys present, because the command
// refuses an object that lacks one. Only the attachment flag is variable: it is what lets the drop
// stage count as verified.
Json observed(bool attachment = false) {
  return Json{{"bubbleVisible", false},        {"partialVisible", false}, {"controlsLocked", false},
              {"attachmentVisible", attachment}, {"todoVisible", false},  {"fileCardVisible", false},
              {"errorVisible", false},         {"reloadVisible", false}};
}

class FixtureCommandTest : public ::testing::Test {
 protected:
  // The observer keeps file-drop events only, so the count is not disturbed by other events the
  // shell emits. It appends under the mutex that `drops()` takes.
  FixtureCommandTest() {
    m_harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_mutex);
      if (event.event == shell::kFileDropEvent) m_drops.push_back(event);
    });
    (void)m_harness.shell().create_window({.label = "chatbot"});
  }
  // The check state, the observer registry and the account scope belong to the process and outlive
  // the fixture. A state left installed would break the first expectation below, which needs a
  // process with no check active.
  ~FixtureCommandTest() override {
    sealed_case::install_ui_check_state(std::nullopt);
    sealed_case::ChatObserverRegistry::process().reset();
    storage::set_active_account_scope(std::nullopt);
  }

  // Replaces the whole state, so a second call in one test starts again from default counters and
  // report. A null `meeting` stands for a check that has no session yet.
  void install(std::uint64_t stage, std::optional<std::string> meeting = "m1", int mode = sealed_case::kChatCheckMode) {
    sealed_case::UiCheckState state;
    state.data_root = m_dir.path();
    state.mode = mode;
    state.stage = stage;
    state.session_id = std::move(meeting);
    state.chat_page_url = "app://localhost/index.html";
    state.report.private_webview = true;
    sealed_case::install_ui_check_state(state);
  }

  // Two kinds of failure are kept apart: the expectation covers the call itself, while a refusal
  // by the command comes back inside the answer for the test to inspect.
  testing::CommandAnswer checkpoint(const std::string& step, Json shown = observed(), std::string window = "chatbot") {
    auto answer = m_harness.call("standalone_ui_fixture", {{"step", step}, {"observed", std::move(shown)}},
                                 {.window_label = std::move(window)});
    EXPECT_TRUE(answer) << answer.error().message;
    return answer.value_or(testing::CommandAnswer{});
  }

  // Takes the non-recursive mutex, so a test that already holds `m_mutex` must not call it.
  std::size_t drops() {
    std::lock_guard lock(m_mutex);
    return m_drops.size();
  }

  // Declared first because the initializer of `m_sessions` reads its path; the variable is in turn
  // set before the harness is constructed.
  testing::TempDir m_dir;
  testing::ScopedEnv m_sessions{"QUORVIL_SESSIONS_DIR", (m_dir.path() / "sessions").string()};
  testing::CommandHarness m_harness;
  std::mutex m_mutex;
  std::vector<shell::EmittedEvent> m_drops;
};

TEST_F(FixtureCommandTest, OnlyTheChatChecksOwnChatWindowIsAnswered) {
  EXPECT_EQ(checkpoint("ready").error_text(), "Fixed standalone UI mode is not active");
  install(0);
  EXPECT_EQ(checkpoint("ready", observed(), "main").error_text(), "owned_webview_required");
  install(0, "m1", 0);
  EXPECT_EQ(checkpoint("ready").error_text(), "ordinary_ui_mode_required");
  install(0);
  // One flag short of eight: the call goes through, but the command answers with an error.
  Json seven = Json::array({false, false, false, false, false, false, false});
  EXPECT_FALSE(checkpoint("ready", seven).ok);
  Json missing = observed();
  missing.erase("reloadVisible");
  EXPECT_FALSE(checkpoint("ready", missing).ok);
}

TEST_F(FixtureCommandTest, TheReadyPlanWaitsForTheChecksOwnAccount) {
  install(0, std::nullopt);
  auto answer = checkpoint("ready");
  ASSERT_TRUE(answer.ok) << answer.error_text();
  EXPECT_EQ(answer.value["ready"], false);
  EXPECT_EQ(answer.value["phase"], "waiting_for_auth");
  EXPECT_EQ(answer.value["mode"], "check");
  EXPECT_EQ(answer.value["resume"], "start");
  EXPECT_EQ(answer.value["sessionId"], nullptr);

  // The first account seen at a ready checkpoint is recorded. When account 8 follows, the record
  // stays at 7 and `auth_restored` falls back to false, so a change of account is not taken for a
  // restored sign-in.
  storage::set_active_account_scope(7);
  (void)checkpoint("ready");
  EXPECT_EQ(sealed_case::ui_check_state()->recorded_account, 7);
  EXPECT_TRUE(sealed_case::ui_check_state()->report.auth_restored);
  storage::set_active_account_scope(8);
  (void)checkpoint("ready");
  EXPECT_EQ(sealed_case::ui_check_state()->recorded_account, 7);
  EXPECT_FALSE(sealed_case::ui_check_state()->report.auth_restored);
  EXPECT_FALSE(sealed_case::ui_check_state()->report.ui_mounted);
}

TEST_F(FixtureCommandTest, StagesComeInTheirOrderAndTheDropIsDispatchedOnce) {
  install(4, std::nullopt);
  EXPECT_EQ(checkpoint("drop").error_text(), "Observed UI session is unavailable");
  install(4);
  // Stage 4 belongs to `drop`, so a step of another stage is refused even with a session present.
  EXPECT_EQ(checkpoint("write_done").error_text(), "checkpoint_out_of_order");
  auto waiting = checkpoint("drop");
  ASSERT_TRUE(waiting.ok) << waiting.error_text();
  EXPECT_EQ(waiting.value, Json::parse(R"({"ready": false, "phase": "waiting_drop", "resume": "start"})"));
  auto verified = checkpoint("drop", observed(true));
  ASSERT_TRUE(verified.ok) << verified.error_text();
  EXPECT_EQ(verified.value["phase"], "verified_drop");
  // Two `drop` checkpoints were accepted, yet one event went out: the driver can ask again while
  // waiting without dropping the file twice.
  EXPECT_EQ(drops(), 1u);
  EXPECT_EQ(sealed_case::ui_check_state()->stage, 5u);
  EXPECT_EQ(checkpoint("drop", observed(true)).error_text(), "checkpoint_out_of_order");
  // Locked only after the last checkpoint and the last `drops()` call, since the observer and
  // `drops()` both need this mutex.
  std::lock_guard lock(m_mutex);
  EXPECT_EQ(m_drops.front().target, "chatbot");
  EXPECT_EQ(m_drops.front().payload["paths"],
            Json::array({(m_dir.path() / "inputs" / "UI attachment 预算.txt").string()}));
}

// The failure is a successful answer with a general phase, while the report names the stage: stage
// 4 is `drop`, which gives `ui_drop_failed`.
TEST_F(FixtureCommandTest, TheDriversFailureEndsTheRunWithItsStagesCode) {
  install(4);
  auto answer = checkpoint("fail");
  ASSERT_TRUE(answer.ok) << answer.error_text();
  EXPECT_EQ(answer.value, Json::parse(R"({"ready": false, "phase": "ui_driver_failed"})"));
  EXPECT_EQ(Json::parse(testing::read_file(m_dir.path() / "ui-report.json"))["phase"], "ui_drop_failed");
}

}  // namespace
}  // namespace quorvil::selfcheck::chat
