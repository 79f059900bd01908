// The chat driver's progress report through the command surface: who may send it, its bounds,
// the file it keeps, and the early end of a run whose clean plan turn stored no pending to-do.
#include "selfcheck/chat/ui_progress_command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sealed_case/chat_observers.h"
#include "sealed_case/ui_check_state.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::chat {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;

constexpr std::int64_t kAccount = 7;

// Every count and the text length is within bounds by default; users is the one value a test moves
// to the limit or past it.
Json snapshot(std::uint64_t users = 1) {
  return Json{{"stopVisible", true},       {"sendEnabled", false},     {"composerReady", true},
              {"userPresent", true},       {"assistantPresent", true}, {"partialPrefix", true},
              {"partialObserved", true},   {"finalPresent", false},    {"userCount", users},
              {"currentAssistantCount", 1}, {"currentTextLength", 40}};
}

class UiProgressCommandTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so root() is usable. The marker file is
  // what the plan storage check looks for at stage 6: without it the command answers
  // owned_plan_storage_required.
  UiProgressCommandTest() {
    testing::write_file(root() / ".quorvil-standalone-ui-v1", "quorvil-disposable-standalone-ui-v1\n");
    storage::set_active_account_scope(kAccount);
  }
  // The installed state, the observers and the account scope outlive the fixture object. Left in
  // place, they would reach the next test, and the first report below needs a process with no
  // state installed.
  ~UiProgressCommandTest() override {
    sealed_case::install_ui_check_state(std::nullopt);
    sealed_case::ChatObserverRegistry::process().reset();
    storage::set_active_account_scope(std::nullopt);
  }

  // Symlinks are resolved so that the state, the sessions variable and the expected paths all
  // spell the folder the same way.
  fs::path root() const { return fs::canonical(m_dir.path()); }
  // The last part has to equal the session_id that install() sets, or the to-do file would be
  // written for another meeting.
  fs::path meeting() const {
    return root() / "sessions" / storage::account_scope_for_user(kAccount) / "m1";
  }

  // The chat check at `stage` in its first process, its plan turn ended cleanly.
  void install(std::uint64_t stage, bool readback = false) {
    sealed_case::UiCheckState state;
    state.data_root = root();
    state.mode = sealed_case::kChatCheckMode;
    state.recorded_account = kAccount;
    state.session_id = "m1";
    state.stage = stage;
    state.fresh_readback = readback;
    state.chat_page_url = "app://localhost/index.html";
    sealed_case::install_ui_check_state(state);
    // The observer carries the state's session id and sits under 4, the same number as its kind.
    // Its single final shows up later as finals in the kept progress file.
    sealed_case::ChatObserver plan{.run_id = "r4", .session_id = "m1", .kind = 4, .finals = 1, .final_matched = true,
                            .in_flight = false};
    sealed_case::ChatObserverRegistry::process().put(4, plan);
  }

  // A refusal by the command is carried inside a successful Result, so tests first assert the
  // answer and then read its ok flag or error_text().
  core::Result<testing::CommandAnswer> report(Json shown = snapshot(), std::string window = "chatbot") {
    return m_harness.call("standalone_ui_progress", {{"phase", "checkpoint"}, {"snapshot", std::move(shown)}},
                          {.window_label = std::move(window)});
  }

  // Reads the phase from disk, so it shows what the command stored and not what the state in
  // memory holds.
  std::string phase() const {
    return Json::parse(testing::read_file(root() / "ui-report.json"))["phase"].get<std::string>();
  }

  testing::TempDir m_dir;
  // Must stay below m_dir, because members are initialised in declaration order and this one reads
  // the folder's path.
  testing::ScopedEnv m_sessions{"QUORVIL_SESSIONS_DIR", (fs::canonical(m_dir.path()) / "sessions").string()};
  testing::CommandHarness m_harness;
};

TEST_F(UiProgressCommandTest, OnlyTheChatWindowsBoundedReportIsKept) {
  auto answer = report();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error_text(), "Fixed standalone UI mode is not active");
  install(2);
  // The snapshot is the valid default, so the window label alone causes this refusal.
  answer = report(snapshot(), "main");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error_text(), "owned_webview_required");
  // The limit for users is 100 inclusive: 101 is refused here and 100 is accepted below.
  answer = report(snapshot(101));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error_text(), "ui_progress_bounds_invalid");
  // None of the three refusals may leave a file behind.
  EXPECT_FALSE(fs::exists(root() / "ui-progress.json"));

  answer = report(snapshot(100));
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok) << answer->error_text();
  EXPECT_EQ(answer->value, Json());
  const Json kept = Json::parse(testing::read_file(root() / "ui-progress.json"));
  std::vector<std::string> keys;
  for (auto it = kept.begin(); it != kept.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"phase", "snapshot", "step", "sendCommands", "abortCommands",
                                            "turnPresent", "tokens", "finals", "errors", "pending", "finalMatches"}));
  EXPECT_EQ(kept["snapshot"]["userCount"], 100);
  // The step is the stage given to install().
  EXPECT_EQ(kept["step"], 2);
  EXPECT_EQ(kept["finals"], 1);
  EXPECT_TRUE(fs::exists(root() / "ui-report.json"));
}

TEST_F(UiProgressCommandTest, ACleanPlanTurnWithoutAPendingToDoEndsTheRun) {
  struct Case {
    const char* name;
    std::optional<std::string> todos;  // the meeting's to-do file; none: no file
    bool readback;
    bool ends;
  };
  const std::string pending =
      R"([{"id":"t1","description":"d","status":"pending","priority":"medium","taskType":"general",)"
      R"("createdAt":"2026-03-01T10:00:00+00:00"}])";
  // A missing file and an empty list both end the run, while one pending entry lets it go on. The
  // last case has no file either, yet continues because it is a readback.
  for (const Case& c : {Case{"no to-do file yet", std::nullopt, false, true},
                        Case{"an empty list", "[]", false, true},
                        Case{"one pending to-do", pending, false, false},
                        Case{"a readback never looks", std::nullopt, true, false}}) {
    SCOPED_TRACE(c.name);
    // Without this the readback case would find the pending list of the case before it and pass
    // for the wrong reason. ui-report.json lies outside this folder and stays, so the third case
    // also shows that its report replaces the earlier ui_todo_plan_missing.
    fs::remove_all(meeting());
    fs::create_directories(meeting() / "data");
    if (c.todos) testing::write_file(meeting() / "data" / "todos.json", *c.todos);
    install(6, c.readback);
    auto answer = report();
    ASSERT_TRUE(answer);
    // Ending the run is still a successful answer; only the phase in the report tells the outcome.
    EXPECT_TRUE(answer->ok) << answer->error_text();
    if (c.ends) {
      EXPECT_EQ(phase(), "ui_todo_plan_missing");
    } else {
      EXPECT_NE(phase(), "ui_todo_plan_missing");
    }
  }
}

TEST_F(UiProgressCommandTest, APlanStorageOutsideTheCheckRootIsRefused) {
  install(6);
  fs::create_directories(meeting() / "data");
  // At stage 6 a missing to-do file would otherwise end the run, as in the test above. With the
  // marker gone the command refuses instead.
  fs::remove(root() / ".quorvil-standalone-ui-v1");
  auto answer = report();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error_text(), "owned_plan_storage_required");
  // The marker is put back so that the second refusal can only come from the to-do file.
  testing::write_file(root() / ".quorvil-standalone-ui-v1", "quorvil-disposable-standalone-ui-v1\n");
  // One byte more than 64 KiB, and spaces alone hold no JSON value either.
  testing::write_file(meeting() / "data" / "todos.json", std::string(65537, ' '));
  answer = report();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error_text(), "owned_plan_storage_invalid");
}

}  // namespace
}  // namespace quorvil::selfcheck::chat
