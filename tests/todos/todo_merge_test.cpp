// Merging to-dos into a list: the description they are matched by, what a match keeps and
// takes, and the id an appended to-do gets.
#include "todos/todo_merge.h"

#include <gtest/gtest.h>

namespace quorvil::todos {
namespace {

// Runs of white space, including tabs and the no-break space, become one blank and the ends are
// trimmed. Lower-casing also covers accented and Greek letters.
TEST(TodoMergeTest, DescriptionsAreComparedTrimmedFoldedAndLowerCased) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"  Send the   deck ", "send the deck"},
      {"Send\tthe\u00a0deck\n", "send the deck"},
      {"ÉCRIRE LE PLAN", "écrire le plan"},
      {"ΟΔΟΣ", "οδος"},
      {"", ""},
  };
  for (const auto& [text, normalized] : cases) EXPECT_EQ(normalized_todo_description(text), normalized) << text;
}

TEST(TodoMergeTest, AMatchKeepsTheStoredToDoAndAnAppendedOneNeverSharesAnId) {
  IpcTodoItem stored = new_todo_item("task-3", "Send the deck");
  stored.status = TodoStatus::Completed;
  stored.response = "sent";
  stored.assignee = "Ana";
  std::vector<IpcTodoItem> list = {stored, new_todo_item("t9", "Call Bo")};

  IpcTodoItem again = new_todo_item("task-1", "send  the DECK");
  again.assignee = "Bo";
  again.action_item_topic = "Launch";
  again.utterances = {"l2"};
  // Matches list[0] by its normalized description, although the ids differ. The stored id,
  // wording, status, response and assignee stay. The topic and utterances, which the stored to-do
  // had not set, are taken over.
  merge_generated_todo(list, again);
  // The id task-3 is taken, so this to-do gets the number after the highest in use: t9 leads to
  // task-10.
  merge_generated_todo(list, new_todo_item("task-3", "Book the venue"));
  // The id t9 is taken as well and becomes task-11. It is numbered before task-20 joins the list,
  // and task-20 is free and keeps its id.
  merge_stored_todos(list, {new_todo_item("t9", "Ask legal"), new_todo_item("task-20", "Print the slides")});

  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].id, "task-3");
  EXPECT_EQ(list[0].description, "Send the deck");
  EXPECT_EQ(list[0].status, TodoStatus::Completed);
  EXPECT_EQ(list[0].response, "sent");
  EXPECT_EQ(list[0].assignee, "Ana");
  EXPECT_EQ(list[0].action_item_topic, "Launch");
  EXPECT_EQ(list[0].utterances, std::vector<std::string>{"l2"});
  EXPECT_EQ(list[2].id, "task-10");
  EXPECT_EQ(list[2].description, "Book the venue");
  EXPECT_EQ(list[3].id, "task-11");
  EXPECT_EQ(list[4].id, "task-20");
}

}  // namespace
}  // namespace quorvil::todos
