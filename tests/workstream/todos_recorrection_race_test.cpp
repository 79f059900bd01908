// A to-do added while the model works out a meeting's to-dos again: the re-correction does
// not write its plan over the list that has the new to-do, and says to run it again.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/headless/headless_shell.h"
#include "support/meeting_fixture.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "todo_commands/todo_item_commands.h"
#include "todos/todo_store.h"
#include "workstream/action_items_store.h"
#include "workstream/todos_recorrection.h"
#include "workstream/workstream_fixture.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;


// Worked through, this plan leaves one to-do, "Write the launch plan", and one action item for a
// person, the vendor call. Neither stored to-do appears in it, so a replaced list is easy to tell
// from a kept one.
constexpr std::string_view kPlan = R"(```json
{"file_groups":[],"unattached_files":[],"new_files":[{"description":"Write the launch plan","task_type":"doc"}],
 "general":[{"description":"Call the vendor","assignee":"Bo"}]}
```)";

class TodosRecorrectionRaceTest : public sessions::MeetingStoreTest {
 protected:
  TodosRecorrectionRaceTest() : m_env("OPENCODE_PROMPTS_DIR", kStoredMeetingPrompts.string()) {
    make_meeting("m1", storage::SessionState::Ready);
    write_realtime_transcript("m1", {line("l1", "We ship the budget on Friday.")});
    // EXPECT and not ASSERT, because a fatal assertion returns from its function in a way a
    // constructor does not allow.
    EXPECT_TRUE(todos::save_todos(root(), "m1", {todos::new_todo_item("t1", "Send the deck")}));
    m_state.manager = std::make_shared<sessions::SessionManager>(root());
    testing::run(m_state.manager->make_current_session("m1"));
  }

  // The model answers the plan once `meanwhile` has run, between the read of the list and the
  // write of the plan.
  BeginTodosRecorrectionFor answering_after(std::function<core::Task<void>()> meanwhile) {
    // Stands in for the step that prepares the model exchange; it ignores the meeting id and the
    // read guard it is handed.
    return [meanwhile](std::string, std::shared_ptr<const core::AsyncRwLock::ReadGuard>)
               -> core::Task<core::Result<UnifiedExchange>> {
      // The inner lambda holds its own copy of `meanwhile`. A coroutine lambda reads its captures
      // from the closure object, so it must not depend on the outer closure still being there.
      UnifiedExchange exchange = [meanwhile](std::string) -> core::Task<core::Result<UnifiedExchangeReply>> {
        // Awaited to its end before the answer is returned, so the interleaving is fixed and does
        // not hang on timing.
        co_await meanwhile();
        co_return UnifiedExchangeReply{std::string(kPlan), false};
      };
      co_return exchange;
    };
  }

  core::Status recorrect(BeginTodosRecorrectionFor begin) {
    return testing::run(recorrect_meeting_todos(*m_state.manager, app(), "m1", std::move(begin)));
  }
  host::AppHandle app() { return {&m_shell, nullptr}; }
  std::vector<std::string> stored_descriptions() {
    std::vector<std::string> out;
    // The result needs a name: looping directly over `.value()` of a temporary would leave the
    // loop with a dangling reference.
    const auto stored = todos::read_session_todos(root(), "m1");
    for (const auto& item : stored.value()) out.push_back(item.description);
    return out;
  }

  testing::ScopedEnv m_env;
  shell::HeadlessShell m_shell;
  sessions::SessionManagerState m_state;
};

TEST_F(TodosRecorrectionRaceTest, AToDoAddedWhileTheModelWorksIsKeptAndTheRunIsRefused) {
  std::string added_answer;
  // Captures by reference are fine here because recorrect() blocks until the whole run is over,
  // while `added_answer` is still in scope.
  auto add = [this, &added_answer]() -> core::Task<void> {
    todo_commands::AddTodoRequest request;
    request.session_id = "m1";
    request.description = "Book the room";
    auto answer = co_await todo_commands::add_todo(std::move(request), m_state, app());
    added_answer = answer.success ? "added" : answer.error.value_or("");
  };
  const auto refused = recorrect(answering_after(add));
  // Checked first: if the add had failed, the refusal below would prove nothing about the race.
  EXPECT_EQ(added_answer, "added");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "The to-dos changed while they were being re-corrected, so nothing was replaced. Run Re-correct to-dos again.");
  EXPECT_EQ(stored_descriptions(), (std::vector<std::string>{"Send the deck", "Book the room"}));
  EXPECT_NE(read(folder("m1") / "todos.md").find("Book the room"), std::string::npos);
  // The refusal covers both lists: the plan's vendor call was not written for people either.
  EXPECT_TRUE(load_all_action_items(root(), "m1").empty());

  // Run again over the list as it now is, the plan replaces it.
  const auto again = recorrect(answering_after([]() -> core::Task<void> { co_return; }));
  // This time nothing changes during the exchange, so the same plan goes through.
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(stored_descriptions(), (std::vector<std::string>{"Write the launch plan"}));
  EXPECT_EQ(load_all_action_items(root(), "m1").size(), 1u);
}

}  // namespace
}  // namespace quorvil::workstream
