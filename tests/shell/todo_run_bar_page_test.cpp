// The to-do panel's run bar under a private X server: "Run all" hands both to-dos of the meeting
// to the agent server the program starts; the first file's edit lands and its row is done while
// model_peer holds the second turn, the bar shows the run working with Cancel; Cancel puts the
// held to-do back to do and the bar ends with the meeting's counts.
#include "shell/todo_run_page_fixture.h"
#include "sessions/agent_runs.h"
#include "support/wait.h"

namespace quorvil::todo_commands {
namespace {

using namespace run_page;

class TodoRunBarPageTest : public TodoRunShellTest {
 protected:
  void SetUp() override {
    TodoRunShellTest::SetUp();
    if (!host) return;
    // The program keeps one run registry for its whole life; the shared host may hold it already.
    (void)host->states().try_manage(std::make_shared<sessions::RunCancellationState>());
  }
  void make_meeting() {
    ASSERT_NO_FATAL_FAILURE(
        save_planning_meeting(root, meeting(), {{"notes.txt", "line one\n"}, {"plan.txt", "step one\n"}}));
    auto fix = todos::new_todo_item("fix", "Fix the notes");
    fix.target_files = std::vector<std::string>{"notes.txt"};
    auto tidy = todos::new_todo_item("tidy", "Tidy the plan");
    tidy.target_files = std::vector<std::string>{"plan.txt"};
    testing::write_file(meeting() / "data" / "todos.json", todos::serialize_todo_list_pretty({fix, tidy}).value());
  }
  bool model_asked(const std::string& text) {
    for (const auto& request : testing::peer_requests(peer)) {
      const auto& body = request["body"];
      if (body.is_string() && body.get<std::string>().find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string bar_status() {
    return "return document.querySelector('[data-testid=\"todo-run-status\"]')?.textContent ?? null;";
  }
};

TEST_F(TodoRunBarPageTest, APersonRunsAllToDosAndCancelsTheHeldOne) {
  make_meeting();
  const std::string working = (meeting() / "output" / "notes.txt").string();
  // Every to-do's prompt lists all the meeting's to-dos; the one it carries out is the one
  // marked with the arrow.
  const std::string fixing = "\u2192 Fix the notes";
  const std::string tidying = "\u2192 Tidy the plan";
  testing::script_replies(
      peer, Json::array({{{"contains", fixing},
                          {"tools", Json::array({{{"name", "apply_patch"},
                                                  {"arguments", {{"patchText", "*** Begin Patch\n*** Update File: " + working +
                                                                                   "\n@@\n-line one\n+line one, fixed\n*** End Patch"}}}}})},
                          {"text", "I fixed the notes."}},
                         {{"contains", tidying}, {"hold", "tidy"}, {"text", "Too late."}}}));
  ASSERT_TRUE(host->states().state<account::AuthState>().token_store->save("relay-token"));
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"todo-run-all\"]')?.disabled ?? null;", false));

  click("[data-testid=\"todo-run-all\"]");
  EXPECT_TRUE(shows(status_of("fix"), "Done", std::chrono::seconds(180)));
  ASSERT_TRUE(testing::wait_until([&] { return model_asked(tidying); }, std::chrono::seconds(120)));
  EXPECT_TRUE(shows(status_of("tidy"), "In progress"));
  EXPECT_TRUE(shows(bar_status(), "Running\u2026"));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-run-cancel\"]')?.disabled ?? null;", false));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-run-all\"]').disabled;", true));
  EXPECT_TRUE(pictured("todo-run-bar-running", {"[data-testid=\"todo-run-status\"]", "[data-testid=\"todo-row-fix\"]",
                                                "[data-testid=\"todo-row-tidy\"]"}));

  click("[data-testid=\"todo-run-cancel\"]");
  EXPECT_TRUE(shows(bar_status(), "Run cancelled: 1 done, 0 failed", std::chrono::seconds(120)));
  EXPECT_TRUE(shows(status_of("tidy"), "To do"));
  EXPECT_TRUE(shows(status_of("fix"), "Done"));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-run-cancel\"]') === null;", true));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-run-all\"]').disabled;", false));
  EXPECT_TRUE(pictured("todo-run-bar-cancelled", {"[data-testid=\"todo-run-status\"]", "[data-testid=\"todo-row-fix\"]",
                                                  "[data-testid=\"todo-row-tidy\"]"}));
  EXPECT_EQ(testing::read_file(working), "line one, fixed\n");
  testing::release_held_answers(peer, "tidy");
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::todo_commands
