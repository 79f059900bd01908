// The opened meeting's to-do list in the chat window under a private X server: a to-do is
// added, its priority changed, one skipped, one removed and the list cleared (each removal
// confirmed), and an addition whose artifact cannot be written is undone with its message.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/account_scope.h"
#include "support/meeting_window_fixture.h"
#include "support/web_view_picture.h"
#include "todos/todo_store.h"

namespace quorvil::sessions {
namespace {

using core::Json;

// Seeds a summarised meeting with the to-dos a, b and c and edits them through the page's own
// forms and buttons. Each edit is first awaited on the page and then looked up in the stored list,
// which is read once without waiting. The steps build on one another: positions and counts in the
// later checks depend on what was added or removed before. The last part blocks the artifacts
// folder, so it has to stay at the end.
constexpr const char* kTodoMeeting = "2026-03-06_100000";

class TodoListPageTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    // The base SetUp may have skipped the test, which does not stop this function, and without a
    // host there is nothing to prepare.
    if (IsSkipped()) return;
    make_summarised_meeting(kTodoMeeting, "2026-03-06T10:00:00+01:00", "Ana sends the deck.", "## Decisions\n- Ship it.\n");
    std::vector<todos::IpcTodoItem> items;
    for (const auto& [id, description] : std::vector<std::pair<std::string, std::string>>{
             {"a", "Call Ana about the budget"}, {"b", "Send the deck"}, {"c", "Book the review room"}}) {
      auto item = todos::new_todo_item(id, description);
      items.push_back(item);
    }
    write(data(kTodoMeeting) / "todos.json", todos::serialize_todo_list_pretty(items).value());
  }

  // Scrolls the first element into view (the chat window is narrow), then takes the picture.
  ::testing::AssertionResult pictured(const std::string& name, const std::vector<std::string>& selectors) {
    // The list of selectors must not be empty, since its first entry is the one scrolled to.
    // dump() turns it into a quoted script string, which keeps the double quotes inside the
    // selector intact.
    auto scrolled = host->eval("chatbot", "document.querySelector(" + Json(selectors.front()).dump() +
                                              ").scrollIntoView({block: 'center'}); return true;");
    if (!scrolled) return ::testing::AssertionFailure() << scrolled.error().message;
    return testing::pictured(*host, "chatbot", name, selectors);
  }
  ::testing::AssertionResult rows(const Json& descriptions) {
    return shows("return [...document.querySelectorAll('.meetings-todo-description')].map(d => d.textContent);",
                 descriptions);
  }
  std::vector<std::string> stored_descriptions() {
    std::vector<std::string> out;
    auto stored = todos::read_session_todos(root(), kTodoMeeting);
    // The message after << is built only if the check fails, so error() is not called on a good
    // result.
    EXPECT_TRUE(stored) << stored.error().message();
    if (stored) {
      for (const auto& todo : *stored) out.push_back(todo.description);
    }
    // An empty result stands for a cleared list as well as for a failed read; the EXPECT above
    // tells the two apart.
    return out;
  }
};

TEST_F(TodoListPageTest, APersonEditsTheMeetingsToDos) {
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string("[data-meeting-id=\"") + kTodoMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('.meetings-row" + row + "') !== null;", true));
  click(".meetings-row" + row);
  ASSERT_TRUE(rows({"Call Ana about the budget", "Send the deck", "Book the review room"}));

  set_field(".todo-add-description", "Write the release notes");
  set_field(".todo-add-type", "doc");
  submit(".todo-add");
  ASSERT_TRUE(rows({"Call Ana about the budget", "Send the deck", "Book the review room", "Write the release notes"}));
  // An added to-do goes to the end, so a, b and c keep the places that the checks by position
  // below count on.
  EXPECT_EQ(stored_descriptions().back(), "Write the release notes");
  EXPECT_TRUE(pictured("todo-added", {".todo-add-description", "[data-testid=\"todo-row-a\"]"}));

  click("[data-testid=\"todo-row-a\"] .todo-edit");
  set_field("[data-testid=\"todo-row-a\"] .todo-edit-priority", "high");
  submit("[data-testid=\"todo-row-a\"] .todo-edit-form");
  // The script gives null while the row has no priority label, so the check goes on waiting where
  // a plain property access would throw. The field takes "high", the label reads "High".
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-row-a\"] .meetings-todo-priority')?.textContent ?? null;",
                    "High"));
  EXPECT_EQ(todos::read_session_todos(root(), kTodoMeeting)->front().priority, todos::TodoPriority::High);
  EXPECT_TRUE(pictured("todo-priority", {"[data-testid=\"todo-row-a\"]"}));

  click("[data-testid=\"todo-row-b\"] .todo-skip");
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-row-b\"] .meetings-todo-status')?.textContent ?? null;",
                    "Skipped"));
  // Index 1 is b: nothing has been removed yet and the addition went to the end.
  EXPECT_EQ((*todos::read_session_todos(root(), kTodoMeeting))[1].status, todos::TodoStatus::Skipped);
  EXPECT_TRUE(pictured("todo-skipped", {"[data-testid=\"todo-row-b\"]"}));

  click("[data-testid=\"todo-row-c\"] .todo-remove");
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-confirm\"] span')?.textContent ?? null;",
                    "Remove “Book the review room”?"));
  EXPECT_TRUE(pictured("todo-remove-confirm", {"[data-testid=\"todo-confirm\"]"}));
  click(".todo-confirm-yes");
  ASSERT_TRUE(rows({"Call Ana about the budget", "Send the deck", "Write the release notes"}));
  // Four to-dos less the removed c leave three; the skipped b still counts.
  EXPECT_EQ(stored_descriptions().size(), 3u);
  EXPECT_TRUE(pictured("todo-removed", {"[data-testid=\"todo-row-b\"]"}));

  click(".todo-clear");
  click(".todo-confirm-yes");
  // The script returns an empty array, so the expected value must be one too; a default Json would
  // be null and never match.
  ASSERT_TRUE(rows(Json::array()));
  EXPECT_TRUE(stored_descriptions().empty());
  EXPECT_TRUE(pictured("todo-cleared", {".todo-none"}));

  // The account's artifacts folder cannot hold the list: the addition is undone.
  const auto artifacts = storage::account_artifacts_dir();
  // The folder must go first, because a file cannot be written where a directory stands. With a
  // plain file at that path, no folder can be created there.
  std::filesystem::remove_all(artifacts);
  write(artifacts, "not a folder");
  click(".todo-add-open");
  set_field(".todo-add-description", "Lost on the way");
  submit(".todo-add");
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-error\"]')?.textContent ?? null;",
                    "The change could not be saved and was undone — please try again."));
  // The list was empty before the addition too, so this proves the undo only because the error
  // message has been awaited first.
  EXPECT_TRUE(rows(Json::array()));
  EXPECT_TRUE(stored_descriptions().empty());
  EXPECT_TRUE(pictured("todo-undone", {"[data-testid=\"todo-error\"]"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
