// Removing, clearing and skipping to-dos, and the two read commands, through the command
// bridge on stored meetings.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_task.h"
#include "todo_commands/todo_command_fixture.h"

namespace quorvil::todo_commands {
namespace {

using core::Json;
using testing::run;
using todos::TodoStatus;

const Json kDone = {{"success", true}, {"data", nullptr}};

class RemoveSkipCommandTest : public TodoCommandTest {
 protected:
  void SetUp() override {
    auto completed = item("c", "Completed", TodoStatus::Completed);
    completed.completed_at = "2026-03-01T12:00:00+00:00";
    auto failed = item("f", "Failed", TodoStatus::Failed);
    failed.error = "boom";
    // The order matters to the skip test, which reads by index: c is at 2 and f at 4. The id d is
    // there twice on purpose.
    seed("m1", {item("a", "First"), item("d", "Twin one"), completed, item("d", "Twin two"), failed});
    seed("m2", {item("o", "Other")});
    open("m1");
  }
  // remove_todo takes the id nested under "request", skip_todo at the top level.
  Json remove(const std::string& id) { return call("remove_todo", {{"request", {{"todoId", id}}}}); }
  Json skip(const std::string& id) { return call("skip_todo", {{"todoId", id}}); }
};

TEST_F(RemoveSkipCommandTest, RemovingASharedIdRemovesEveryToDoOfItOnce) {
  EXPECT_EQ(remove("d"), kDone);
  EXPECT_EQ(file_ids("m1"), (std::vector<std::string>{"a", "c", "f"}));
  EXPECT_EQ(held_ids(), file_ids("m1"));
  // One event although two to-dos went, since it names the id and not the single to-dos.
  EXPECT_EQ(payloads("todo:removed"), (std::vector<Json>{{{"todoId", "d"}}}));
  const auto versions = artifact_versions("m1");
  // The set-up stored no artifact, so the removal publishes the first version.
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].metadata, (Json{{"source", "todo_removed"}}));
  EXPECT_EQ(versions[0].payload["todos"], todos_file("m1"));
}

TEST_F(RemoveSkipCommandTest, RemovingAnIdNotHeldInMemoryChangesNothing) {
  const auto before = todos_text("m1");
  EXPECT_EQ(remove("zz"), (Json{{"success", false}, {"error", "Todo not found: zz"}}));
  // o is stored in m2, but only the list of the open meeting is searched.
  EXPECT_EQ(remove("o"), (Json{{"success", false}, {"error", "Todo not found: o"}}));
  EXPECT_EQ(rejection("remove_todo", {{"request", Json::object()}}).find("missing field `todoId`") != std::string::npos,
            true);
  EXPECT_EQ(todos_text("m1"), before);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(call("remove_todo", {{"request", Json::array({"a"})}}), kDone);
}

TEST_F(RemoveSkipCommandTest, ClearingSavesAnEmptyListAndSaysSo) {
  EXPECT_EQ(call("clear_todos"), kDone);
  EXPECT_EQ(todos_text("m1"), "[]");
  EXPECT_TRUE(held_ids().empty());
  EXPECT_EQ(payloads("todo:list"), std::vector<Json>{Json::array()});
  EXPECT_EQ(artifact_versions("m1").back().metadata, (Json{{"source", "todos_cleared"}}));
  // Once more on the empty list: saved, mirrored and announced again.
  clear_events();
  // With the file gone, finding "[]" afterwards shows that the second clear writes it again
  // although the list is already empty.
  std::filesystem::remove(data("m1") / "todos.json");
  EXPECT_EQ(call("clear_todos"), kDone);
  EXPECT_EQ(todos_text("m1"), "[]");
  EXPECT_EQ(payloads("todo:list"), std::vector<Json>{Json::array()});
  // The second version holds the same empty list as the first; equal content is not left out.
  EXPECT_EQ(artifact_versions("m1").size(), 2u);
}

TEST_F(RemoveSkipCommandTest, SkippingSetsTheStatusInTheFileOnly) {
  EXPECT_EQ(skip("c"), kDone);
  // Skipping a skipped to-do succeeds and sends its status again, hence the two equal entries for
  // c below.
  EXPECT_EQ(skip("c"), kDone);
  EXPECT_EQ(skip("f"), kDone);
  const auto file = todos_file("m1");
  EXPECT_EQ(file[2]["status"], "skipped");
  // completedAt outlives the skip, whereas the error of f is dropped.
  EXPECT_EQ(file[2]["completedAt"], "2026-03-01T12:00:00+00:00");
  EXPECT_EQ(file[4]["status"], "skipped");
  EXPECT_FALSE(file[4].contains("error"));
  EXPECT_EQ(run(m_manager->current_todo_list_snapshot())[4].status, TodoStatus::Skipped);
  const Json status = {{"todoId", "c"}, {"status", "skipped"}, {"sessionId", "m1"}};
  EXPECT_EQ(payloads("todo:status"),
            (std::vector<Json>{status, status, {{"todoId", "f"}, {"status", "skipped"}, {"sessionId", "m1"}}}));
  // Unlike removing and clearing, skipping publishes no version.
  EXPECT_TRUE(artifact_versions("m1").empty());
  EXPECT_EQ(skip("o"), (Json{{"success", false}, {"error", "Todo not found: o"}}));
}

class TodoWithoutMeetingTest : public TodoCommandTest {};

TEST_F(TodoWithoutMeetingTest, ClearAnswersAndSkipIsRefused) {
  seed("m1", {item("a", "First")});
  const auto before = todos_text("m1");
  // Clearing succeeds and announces an empty list, but the file of m1, which is not open, stays as
  // it was.
  EXPECT_EQ(call("clear_todos"), kDone);
  EXPECT_EQ(payloads("todo:list"), std::vector<Json>{Json::array()});
  EXPECT_EQ(call("skip_todo", {{"todoId", "a"}}), (Json{{"success", false}, {"error", "No active session"}}));
  // update_todo reports a missing to-do where skip_todo reports a missing session.
  EXPECT_EQ(call("update_todo", {{"request", {{"todoId", "a"}, {"updates", Json::object()}}}}),
            (Json{{"success", false}, {"error", "Todo not found: a"}}));
  EXPECT_EQ(todos_text("m1"), before);
  EXPECT_TRUE(artifact_versions("m1").empty());
}

TEST_F(TodoWithoutMeetingTest, ReadsAnswerTheFileOrTheHeldList) {
  seed("m1", {item("a", "First")});
  auto bad = item("b", "Broken");
  seed("m2", {bad});
  // This row has no createdAt and replaces the valid file as raw text.
  write(data("m2") / "todos.json", R"([{"id":"b","description":"x","status":"pending","priority":"low","taskType":"doc"}])");
  seed("m3", {});
  std::filesystem::remove(data("m3") / "todos.json");

  EXPECT_EQ(call("get_todos").dump(), R"({"success":true,"data":[]})");
  EXPECT_EQ(call("get_todos", {{"params", nullptr}}).dump(), R"({"success":true,"data":[]})");
  EXPECT_EQ(call("get_todos", {{"params", {{"sessionId", nullptr}}}}).dump(), R"({"success":true,"data":[]})");
  EXPECT_EQ(call("get_todos", {{"params", {{"sessionId", "m1"}}}})["data"], todos_file("m1"));
  EXPECT_EQ(call("get_todos_by_session", {{"sessionId", "m1"}}), (Json{{"success", true}, {"data", todos_file("m1")}}));
  // A missing file reads as an empty list, whereas a row that cannot be read fails the whole call,
  // as m2 shows next.
  EXPECT_EQ(call("get_todos_by_session", {{"sessionId", "m3"}}).dump(), R"({"success":true,"data":[]})");
  const auto broken = call("get_todos_by_session", {{"sessionId", "m2"}});
  EXPECT_FALSE(broken.contains("data"));
  EXPECT_TRUE(broken["error"].get<std::string>().starts_with("Storage error: JSON error: missing field `createdAt`"))
      << broken.dump();
  EXPECT_EQ(call("get_todos_by_session", {{"sessionId", "../x"}}),
            (Json{{"success", false}, {"error", "Storage error: Invalid path: Invalid session ID"}}));
  EXPECT_NE(rejection("get_todos_by_session", Json::object()).find("command get_todos_by_session missing required key sessionId"),
            std::string::npos);
  EXPECT_FALSE(rejection("get_todos_by_session", {{"sessionId", 5}}).empty());
  EXPECT_FALSE(rejection("get_todos", {{"params", "m1"}}).empty());
}

TEST_F(TodoWithoutMeetingTest, TheHeldListAnswersUntilASessionIdNamesTheFile) {
  seed("m1", {item("a", "First")});
  open("m1");
  // File and memory now differ, which tells the sources apart: without a session id the answer is
  // a from memory, with one it is z from the file, even for the open meeting.
  write(data("m1") / "todos.json", todos::serialize_todo_list_pretty({item("z", "Changed on disk")}).value());
  EXPECT_EQ(call("get_todos")["data"][0]["id"], "a");
  // params is accepted as an array too, its first element standing for sessionId.
  EXPECT_EQ(call("get_todos", {{"params", Json::array({"m1"})}})["data"][0]["id"], "z");
}

}  // namespace
}  // namespace quorvil::todo_commands
