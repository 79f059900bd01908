// The to-do record's one JSON form and the store's file pair.
#include "todos/todo_store.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/meeting_fixture.h"

namespace quorvil::todos {
namespace {

using core::Json;

// The reader accepts more forms than the writer produces: the status may be an object with a null
// value, a null attribution counts as unset, and an unknown key is ignored. Written again, the
// status is a plain word, and false and the empty utterances are gone, while the empty target list
// stays.
TEST(TodoItemTest, WrittenWithoutEmptyValuesAndReadStrictly) {
  auto items = parse_todo_list(
      R"([{"id":"t1","description":"d","status":{"failed":null},"priority":"low","taskType":"code",)"
      R"("targetFiles":[],"createsNewFile":false,"utterances":[],"attribution":null,"unknown":1,"createdAt":"c"}])");
  ASSERT_TRUE(items) << items.error().message;
  EXPECT_EQ((*items)[0].status, TodoStatus::Failed);
  EXPECT_EQ(todo_item_to_json((*items)[0]).dump(),
            R"({"id":"t1","description":"d","status":"failed","priority":"low","taskType":"code","targetFiles":[],"createdAt":"c"})");
  EXPECT_EQ(serialize_todo_list_pretty({}).value(), "[]");
  EXPECT_TRUE(serialize_todo_list_pretty(*items).value().starts_with("[\n  {"));

  // Each entry breaks one rule and is paired with a part of the expected message. Words are
  // case-sensitive, so "Pending" is refused, and a null that attribution allows is an error for
  // the boolean.
  const std::vector<std::pair<const char*, const char*>> bad = {
      {R"([{"id":"t","description":"d","status":"Pending","priority":"low","taskType":"code","createdAt":"c"}])", "variant"},
      {R"([{"id":"t","description":"d","status":"pending","priority":"urgent","taskType":"code","createdAt":"c"}])", "variant"},
      {R"([{"id":"t","description":"d","status":"pending","priority":"low","taskType":"code"}])", "missing field `createdAt`"},
      {R"([{"id":"t","description":"d","status":"pending","priority":"low","taskType":"code","createdAt":"c","createsNewFile":null}])",
       "boolean"},
      {R"([{"id":"t","id":"u","description":"d","status":"pending","priority":"low","taskType":"code","createdAt":"c"}])",
       "duplicate"},
  };
  for (const auto& [text, fragment] : bad) {
    auto read = parse_todo_list(text);
    ASSERT_FALSE(read) << text;
    EXPECT_NE(read.error().message.find(fragment), std::string::npos) << read.error().message;
  }
}

using TodoStoreTest = sessions::MeetingStoreTest;

// The steps build on each other: a meeting without a file reads as an empty list, then one item is
// saved and read back, then the file is replaced by valid JSON that is not a list.
TEST_F(TodoStoreTest, SavingWritesTheListAndItsMarkdown) {
  EXPECT_TRUE(read_session_todos(root(), "new")->empty());
  IpcTodoItem item;
  item.id = "t1";
  item.description = "Write";
  item.created_at = "c";
  ASSERT_TRUE(save_todos(root(), "new", {item}));
  EXPECT_EQ(*read_session_todos(root(), "new"), std::vector<IpcTodoItem>{item});
  EXPECT_NE(read(folder("new") / "todos.md").find("- [ ] Write  (priority: medium)"), std::string::npos);
  write(data("new") / "todos.json", "{}");
  EXPECT_EQ(read_session_todos(root(), "new").error().kind(), storage::SessionStorageError::Kind::Json);
  EXPECT_EQ(read_session_todos(root(), "..").error().message(), "Invalid path: Invalid session ID");
  // Has to stay last, since without an account scope saving is refused.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(save_todos(root(), "new", {}).error().kind(), storage::SessionStorageError::Kind::NotSignedIn);
}

}  // namespace
}  // namespace quorvil::todos
