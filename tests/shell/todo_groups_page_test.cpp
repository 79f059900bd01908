// The opened meeting's to-dos grouped by file in the chat window under a private X server: a
// to-do dragged onto an attached file's group, into a group that waits for a file and onto
// another row; a file attached to the waiting group through the file chooser; the bound
// group's file detached again. Each state is checked in the stored list and pictured.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/session_record.h"
#include "support/file_panel_answers.h"
#include "support/meeting_window_fixture.h"
#include "support/web_view_picture.h"
#include "todos/todo_store.h"

namespace quorvil::sessions {
namespace {

using core::Json;

// Seeds one summarised meeting whose three to-dos stand for the three ways of being filed: waiting
// for a file, bound to an attached file, and unfiled. The test is one chain of moves in which each
// step starts from the list the step before it left, so steps cannot be reordered or dropped
// alone. After a move the page is awaited first through groups(), and only then is the disk read,
// through stored() or the session record, because those reads do not wait.
constexpr const char* kGroupsMeeting = "2026-03-07_100000";

class TodoGroupsPageTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    // A skip in the base SetUp returns only from that function, so this one has to stop by itself
    // before it touches the host.
    if (IsSkipped()) return;
    make_summarised_meeting(kGroupsMeeting, "2026-03-07T10:00:00+01:00", "Ana sends the deck.", "## Decisions\n- Ship.\n");
    auto waiting = todos::new_todo_item("a", "Draft the launch deck");
    // No path is given, only a group key. The page shows this to-do under the heading "deck.pptx"
    // with the note "not attached".
    waiting.attribution = todos::TodoAttribution::NeedsFile;
    waiting.group_key = "deck.pptx";
    auto bound = todos::new_todo_item("b", "Fix the notes' intro");
    bound.attribution = todos::TodoAttribution::File;
    bound.target_files = std::vector<std::string>{"/work/notes.docx"};
    auto unfiled = todos::new_todo_item("c", "Call Ana about the budget");
    write(data(kGroupsMeeting) / "todos.json", todos::serialize_todo_list_pretty({waiting, bound, unfiled}).value());
    // The record is loaded and changed rather than built anew, so the other fields of the meeting
    // just made stay as they are.
    auto record = storage::load_session_metadata(root(), kGroupsMeeting);
    ASSERT_TRUE(record);
    record->context_files = {"/work/notes.docx"};
    ASSERT_TRUE(storage::save_session_metadata(root(), *record));
    // The answer is arranged before the attach button is clicked. Its file name equals the waiting
    // group's key, deck.pptx.
    testing::answer_file_panel(host->states(), "Select files", std::filesystem::path("/work/slides/deck.pptx"));
  }

  // The rows' ids of each shown group, by its token.
  ::testing::AssertionResult groups(const Json& expected) {
    return shows(
        "const out = {}; for (const g of document.querySelectorAll('.todo-group')) out[g.dataset.testid.slice(11)] = "
        "[g.querySelector('.todo-group-name').textContent, "
        "[...g.querySelectorAll('.meetings-todo')].map(r => r.dataset.todoId)]; return out;",
        expected);
  }
  // The page's own drag events: a drag start on the row, then a drag over and a drop on the
  // target.
  void drag(const std::string& id, const std::string& target) {
    // Waits for the previous move to be answered, so that two changes of the list do not overlap.
    // A failed ASSERT leaves only drag(); the groups() check after each call is what ends the
    // test.
    ASSERT_TRUE(settled());
    auto dragged = host->eval("chatbot", "const row = document.querySelector('[data-testid=\"todo-row-" + id +
                                             "\"]'); const to = document.querySelector(" + Json(target).dump() +
                                             "); row.dispatchEvent(new Event('dragstart', {bubbles: true})); "
                                             "to.dispatchEvent(new Event('dragover', {bubbles: true, cancelable: true})); "
                                             "to.dispatchEvent(new Event('drop', {bubbles: true})); return true;");
    ASSERT_TRUE(dragged) << dragged.error().message;
  }
  // The last command has answered: the list's buttons are enabled again.
  ::testing::AssertionResult settled() {
    // every() is also true for a page without such buttons, so this means something only once the
    // groups are shown.
    return shows("return [...document.querySelectorAll('.todo-group button')].every(b => !b.disabled);", true);
  }
  Json stored(const std::string& id) {
    auto list = todos::read_session_todos(root(), kGroupsMeeting);
    EXPECT_TRUE(list);
    for (const auto& todo : list.value_or(std::vector<todos::IpcTodoItem>{})) {
      if (todo.id == id) return todos::todo_item_to_json(todo);
    }
    // An unreadable list or an unknown id ends here as null. Looking up a key in it gives null
    // again, so the caller's comparison fails without an exception.
    return Json();
  }
  ::testing::AssertionResult pictured(const std::string& name) {
    auto scrolled = host->eval("chatbot", "document.querySelector('.todo-groups').scrollIntoView({block: 'center'}); return true;");
    if (!scrolled) return ::testing::AssertionFailure() << scrolled.error().message;
    // F1, F2 and row c exist in every state the test passes through, so one list of selectors
    // serves all its pictures.
    return testing::pictured(*host, "chatbot", name,
                             {"[data-testid=\"todo-group-F1\"] .todo-group-head",
                              "[data-testid=\"todo-group-F2\"] .todo-group-head", "[data-testid=\"todo-row-c\"]"});
  }
};

TEST_F(TodoGroupsPageTest, APersonRegroupsTheMeetingsToDosByFile) {
  ASSERT_TRUE(host->open_shown("chatbot", {120, 60}));
  const std::string row = std::string("[data-meeting-id=\"") + kGroupsMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('.meetings-row" + row + "') !== null;", true));
  click(".meetings-row" + row);
  ASSERT_TRUE(groups({{"F1", {"notes.docx", {"b"}}}, {"F2", {"deck.pptx", {"a"}}}, {"GENERAL", {"Unfiled", {"c"}}}}));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-group-F2\"] .todo-group-note').textContent;",
                    "not attached"));
  EXPECT_TRUE(pictured("todo-groups"));

  drag("c", "[data-testid=\"todo-group-F1\"]");
  // c was the only unfiled to-do, so the GENERAL group disappears with it.
  ASSERT_TRUE(groups({{"F1", {"notes.docx", {"b", "c"}}}, {"F2", {"deck.pptx", {"a"}}}}));
  EXPECT_EQ(stored("c")["targetFiles"], Json::array({"/work/notes.docx"}));
  EXPECT_TRUE(pictured("todo-rebound"));

  drag("c", "[data-testid=\"todo-group-F2\"]");
  ASSERT_TRUE(groups({{"F1", {"notes.docx", {"b"}}}, {"F2", {"deck.pptx", {"a", "c"}}}}));
  EXPECT_EQ(stored("c")["groupKey"], "deck.pptx");
  EXPECT_TRUE(pictured("todo-moved"));

  // Dropping on a row places the dragged to-do before it: F2 goes from a, c to c, a.
  drag("c", "[data-testid=\"todo-row-a\"]");
  ASSERT_TRUE(groups({{"F1", {"notes.docx", {"b"}}}, {"F2", {"deck.pptx", {"c", "a"}}}}));
  auto order = todos::read_session_todos(root(), kGroupsMeeting);
  ASSERT_TRUE(order);
  // The stored list began as a, b, c, so c at the front shows that the new order was saved too.
  EXPECT_EQ(order->front().id, "c");
  EXPECT_TRUE(pictured("todo-reordered"));

  ASSERT_TRUE(settled());
  click("[data-testid=\"todo-group-F2\"] .todo-group-attach");
  // These are the same groups as before the click, so this can pass before the file is attached.
  // The groupPath check below is the one that waits for it.
  ASSERT_TRUE(groups({{"F1", {"notes.docx", {"b"}}}, {"F2", {"deck.pptx", {"c", "a"}}}}));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-group-F2\"]').dataset.groupPath;",
                    "/work/slides/deck.pptx"));
  EXPECT_EQ(stored("a")["targetFiles"], Json::array({"/work/slides/deck.pptx"}));
  EXPECT_EQ(storage::load_session_metadata(root(), kGroupsMeeting)->context_files,
            (std::vector<std::string>{"/work/notes.docx", "/work/slides/deck.pptx"}));
  EXPECT_TRUE(pictured("todo-attached"));

  ASSERT_TRUE(settled());
  click("[data-testid=\"todo-group-F1\"] .todo-group-detach");
  // The tokens follow position, not file: deck.pptx, now the only attached file, becomes F1, and
  // the detached notes.docx waits as F2.
  ASSERT_TRUE(groups({{"F1", {"deck.pptx", {"c", "a"}}}, {"F2", {"notes.docx", {"b"}}}}));
  EXPECT_EQ(stored("b")["groupKey"], "notes.docx");
  EXPECT_EQ(storage::load_session_metadata(root(), kGroupsMeeting)->context_files,
            std::vector<std::string>{"/work/slides/deck.pptx"});
  EXPECT_TRUE(pictured("todo-detached"));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
