// Adding and editing to-dos through the command bridge: the answer, the event, the files and
// the artifact, the refusals, and the undo when the artifact cannot follow.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/run_task.h"
#include "todo_commands/todo_command_fixture.h"

namespace quorvil::todo_commands {
namespace {

using core::Json;
using testing::run;

// One to-do is already there, so the tests can tell an addition from a rewritten list, and m1 is
// opened because additions go to the current meeting.
class AddTodoCommandTest : public TodoCommandTest {
 protected:
  void SetUp() override {
    seed("m1", {item("task-3", "Existing")});
    open("m1");
  }
  Json add(Json request) { return call("add_todo", {{"request", std::move(request)}}); }
};

// The requests run one after another on the same meeting, so the list and the artifact versions
// grow with each case.
TEST_F(AddTodoCommandTest, EachRequestGivesItsToDoEventFilesAndArtifactVersion) {
  struct Case {
    Json request;
    const char* todo;  // masked
  };
  // What the cases settle: a file hint gives attribution and groupKey and drops both targetFiles
  // and createsNewFile; createsNewFile in turn drops targetFiles; an empty targetFiles is kept as
  // []. A request may also be a positional array, and an enumeration may be written as an object
  // with a null value. A null taskType means general, and an unknown key is ignored.
  const std::vector<Case> cases = {
      {{{"sessionId", "m1"}, {"description", "Call Ana"}, {"needsFileHint", "deck.pptx"},
        {"targetFiles", {"a.docx"}}, {"createsNewFile", true}},
       R"({"id":"<id>","description":"Call Ana","status":"pending","priority":"medium","taskType":"general","attribution":"needs_file","groupKey":"deck.pptx","createdAt":"<now>"})"},
      {{{"sessionId", "m1"}, {"description", "Draft"}, {"createsNewFile", true}, {"targetFiles", {"a.docx"}},
        {"taskType", "doc"}},
       R"({"id":"<id>","description":"Draft","status":"pending","priority":"medium","taskType":"doc","createsNewFile":true,"createdAt":"<now>"})"},
      {{{"sessionId", "m1"}, {"description", "Nothing yet"}, {"targetFiles", Json::array()}},
       R"({"id":"<id>","description":"Nothing yet","status":"pending","priority":"medium","taskType":"general","targetFiles":[],"createdAt":"<now>"})"},
      {Json::array({"m1", "", {{"excel", nullptr}}}),
       R"({"id":"<id>","description":"","status":"pending","priority":"medium","taskType":"excel","createdAt":"<now>"})"},
      {{{"sessionId", "m1"}, {"description", "Plain"}, {"taskType", nullptr}, {"unknown", 1}},
       R"({"id":"<id>","description":"Plain","status":"pending","priority":"medium","taskType":"general","createdAt":"<now>"})"},
  };
  std::set<std::string> ids;
  std::size_t version = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    // Keeps the event counts below to this one request.
    clear_events();
    const Json answer = add(c.request);
    ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
    // The key must be absent on success, not present with null.
    EXPECT_EQ(answer.dump().find("\"error\""), std::string::npos);
    // Comparing the dumped text also fixes the order of the keys and shows which optional ones are
    // left out.
    EXPECT_EQ(masked(answer["data"]).dump(), c.todo);
    const std::string id = answer["data"]["id"];
    // The canonical UUID form has 36 characters, and the digit at index 14 is its version: 4, the
    // random kind.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_TRUE(ids.insert(id).second);

    const auto updated = payloads("todo:updated");
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0], (Json{{"todo", answer["data"]}, {"sessionId", "m1"}}));
    // One addition announces the to-do itself; the whole list is sent when a change is undone.
    EXPECT_TRUE(payloads("todo:list").empty());

    const auto file = todos_file("m1");
    EXPECT_EQ(file.back(), answer["data"]);
    // Fixes the file's exact layout: an indent of two and nothing after the closing bracket.
    EXPECT_EQ(todos_text("m1"), file.dump(2));
    EXPECT_TRUE(std::filesystem::exists(folder("m1") / "todos.md"));
    // The list held in memory and the one on disk must agree after each addition.
    EXPECT_EQ(held_ids(), file_ids("m1"));

    const auto versions = artifact_versions("m1");
    // Exactly one version per addition: the first case expects 1, the fifth 5.
    ASSERT_EQ(versions.size(), ++version);
    EXPECT_EQ(versions.back().metadata, (Json{{"source", "user_add"}}));
    EXPECT_EQ(versions.back().payload["todos"], file);
    // Stays at 4 through all five cases, as the new ids are UUIDs and carry no task number.
    EXPECT_EQ(versions.back().payload["nextTodoId"], 4);  // one past "task-3"
  }
  // Counts the last case alone, because the loop clears the events at the start of each.
  EXPECT_EQ(payloads("artifact:updated").size(), 1u);
}

TEST_F(AddTodoCommandTest, AMeetingThatIsNotCurrentGetsNothing) {
  seed("m2", {});
  // With the file gone, any write to m2 would bring it back and be noticed below.
  std::filesystem::remove(data("m2") / "todos.json");
  const Json answer = add({{"sessionId", "m2"}, {"description", "Elsewhere"}});
  EXPECT_EQ(answer, (Json{{"success", false}, {"error", "Session m2 is no longer active"}}));
  EXPECT_FALSE(std::filesystem::exists(data("m2") / "todos.json"));
  // The addition must not land in the current meeting instead.
  EXPECT_EQ(file_ids("m1"), std::vector<std::string>{"task-3"});
  EXPECT_TRUE(artifact_versions("m2").empty());
  EXPECT_TRUE(artifact_versions("m1").empty());
  EXPECT_TRUE(events().empty());
}

// These requests fail while the arguments are read, so the bridge rejects the call itself instead
// of answering with success false. The string "yes" is not converted to a boolean.
TEST_F(AddTodoCommandTest, ArgumentsTheBridgeRefuses) {
  EXPECT_NE(rejection("add_todo", {{"request", {{"sessionId", "m1"}}}}).find("missing field `description`"),
            std::string::npos);
  EXPECT_NE(rejection("add_todo", {{"request", {{"sessionId", "m1"}, {"description", "a"}, {"createsNewFile", "yes"}}}})
                .find("invalid type"),
            std::string::npos);
  EXPECT_NE(rejection("add_todo", Json::object()).find("missing required key request"), std::string::npos);
  EXPECT_EQ(file_ids("m1"), std::vector<std::string>{"task-3"});
}

// The to-do is saved before its artifact version, so a failure there has to take it out again from
// both the file and the held list.
TEST_F(AddTodoCommandTest, AnArtifactThatCannotBeWrittenUndoesTheAddition) {
  block_artifacts();
  const Json answer = add({{"sessionId", "m1"}, {"description", "Lost"}});
  EXPECT_EQ(answer,
            (Json{{"success", false}, {"error", "The change could not be saved and was undone — please try again."}}));
  EXPECT_EQ(file_ids("m1"), std::vector<std::string>{"task-3"});
  EXPECT_EQ(held_ids(), std::vector<std::string>{"task-3"});
  const auto lists = payloads("todo:list");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0], todos_file("m1"));
  EXPECT_TRUE(payloads("todo:updated").empty());
}

// m1 is the current meeting. The id t2 exists in both meetings and o1 in m2 alone, which lets the
// tests tell which list an edit reached. t1 is completed and t2 creates a new file, two states an
// edit must not lose.
class UpdateTodoCommandTest : public TodoCommandTest {
 protected:
  void SetUp() override {
    auto done = item("t1", "Send the deck", todos::TodoStatus::Completed);
    done.completed_at = "2026-03-01T12:00:00+00:00";
    auto made = item("t2", "Write the memo");
    made.creates_new_file = true;
    seed("m1", {done, made});
    seed("m2", {item("o1", "Other meeting"), item("t2", "Same id elsewhere")});
    open("m1");
  }
  Json update(Json request) { return call("update_todo", {{"request", std::move(request)}}); }
};

// An empty update is still a full save, with its event and its artifact version.
TEST_F(UpdateTodoCommandTest, NoUpdatesSavesTheListUnchangedAndAnnouncesIt) {
  const auto before = todos_file("m1");
  // Removed so that its return proves the save ran, since the to-dos themselves do not change.
  std::filesystem::remove(folder("m1") / "todos.md");
  const Json answer = update({{"todoId", "t1"}, {"updates", Json::object()}});
  EXPECT_EQ(answer, (Json{{"success", true}, {"data", before[0]}}));
  EXPECT_EQ(todos_file("m1"), before);
  EXPECT_TRUE(std::filesystem::exists(folder("m1") / "todos.md"));
  EXPECT_EQ(payloads("todo:updated"), (std::vector<Json>{{{"todo", before[0]}, {"sessionId", "m1"}}}));
  const auto versions = artifact_versions("m1");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].metadata, (Json{{"source", "todo_updated"}}));
}

TEST_F(UpdateTodoCommandTest, FieldsAreReplacedAndEnumerationsReadBothWays) {
  // The positional form gives the description, the priority and the task type in that order, then
  // a null that leaves its field alone. The priority comes as an object and the task type as a
  // plain string; both are read.
  Json answer = update(Json::array({"t1", Json::array({"Send the final deck", {{"high", nullptr}}, "ppt", nullptr})}));
  EXPECT_EQ(answer["data"]["priority"], "high");
  EXPECT_EQ(answer["data"]["taskType"], "ppt");
  EXPECT_EQ(answer["data"]["description"], "Send the final deck");
  // Not part of the update, so it keeps its value.
  EXPECT_EQ(answer["data"]["status"], "completed");
  EXPECT_EQ(todos_file("m1")[0], answer["data"]);

  // t2 creates a new file, so target files are dropped here just as they are when a to-do is
  // added.
  answer = update({{"todoId", "t2"}, {"updates", {{"targetFiles", {"memo.docx"}}}}});
  EXPECT_FALSE(answer["data"].contains("targetFiles"));
  EXPECT_TRUE(answer["data"]["createsNewFile"].get<bool>());
}

// Names are matched with their case, so "High" is not "high". The whole request is refused:
// nothing is written and no event is sent.
TEST_F(UpdateTodoCommandTest, APriorityOutsideTheNamesIsRefusedBeforeAnyChange) {
  const auto before = todos_text("m1");
  const auto text = rejection("update_todo", {{"request", {{"todoId", "t1"}, {"updates", {{"priority", "High"}}}}}});
  EXPECT_NE(text.find("unknown variant `High`"), std::string::npos) << text;
  EXPECT_EQ(todos_text("m1"), before);
  EXPECT_TRUE(events().empty());
}

TEST_F(UpdateTodoCommandTest, AnotherMeetingIsEditedOnlyWhenTheCurrentOneLacksTheId) {
  // m1 has no o1, so the edit goes to the meeting named by sessionId; the event and the artifact
  // version belong to m2 too.
  Json answer = update({{"todoId", "o1"}, {"updates", {{"description", "Edited there"}}}, {"sessionId", "m2"}});
  EXPECT_TRUE(answer["success"].get<bool>()) << answer.dump();
  EXPECT_EQ(todos_file("m2")[0]["description"], "Edited there");
  EXPECT_EQ(payloads("todo:updated").back()["sessionId"], "m2");
  EXPECT_EQ(artifact_versions("m2").size(), 1u);
  EXPECT_TRUE(artifact_versions("m1").empty());

  // Both meetings have t2. The current one wins even though the request names m2.
  answer = update({{"todoId", "t2"}, {"updates", {{"description", "Edited here"}}}, {"sessionId", "m2"}});
  EXPECT_EQ(todos_file("m1")[1]["description"], "Edited here");
  EXPECT_EQ(todos_file("m2")[1]["description"], "Same id elsewhere");

  EXPECT_EQ(update({{"todoId", "zz"}, {"updates", Json::object()}, {"sessionId", "m2"}}),
            (Json{{"success", false}, {"error", "Todo not found: zz"}}));
  // o1 exists in m2, but without a sessionId no other meeting is searched.
  EXPECT_EQ(update({{"todoId", "o1"}, {"updates", Json::object()}}),
            (Json{{"success", false}, {"error", "Todo not found: o1"}}));
}

// An edit whose save fails must leave the held list too. Otherwise the next successful change,
// which writes the whole list, would carry it to disk.
TEST_F(UpdateTodoCommandTest, AFailedSaveIsNotWrittenLaterByAnotherChange) {
  {
    // Declared before the scope that installs it, so it outlives that scope. The block ends before
    // the removal below, which needs working writes.
    RefusedTodoFileSeam seam;
    storage::ScopedFileSystemSeam scoped(seam);
    const Json answer = update({{"todoId", "t1"}, {"updates", {{"description", "Never saved"}}}});
    EXPECT_FALSE(answer["success"].get<bool>());
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with("Storage error: IO error: ")) << answer.dump();
  }
  EXPECT_EQ(todos_file("m1")[0]["description"], "Send the deck");
  EXPECT_EQ(run(m_manager->current_todo_list_snapshot())[0].description, "Send the deck");
  // Saves the list again through a different command; t1 must still have its old description
  // afterwards.
  EXPECT_TRUE(call("remove_todo", {{"request", {{"todoId", "t2"}}}})["success"].get<bool>());
  EXPECT_EQ(file_ids("m1"), std::vector<std::string>{"t1"});
  EXPECT_EQ(todos_file("m1")[0]["description"], "Send the deck");
}

TEST_F(UpdateTodoCommandTest, AnArtifactThatCannotBeWrittenRollsTheEditBack) {
  // Shows that updates of this to-do succeed before the versions are used up, so the later failure
  // comes from that alone.
  ASSERT_TRUE(update({{"todoId", "t1"}, {"updates", Json::object()}})["success"].get<bool>());
  exhaust_artifact_versions("m1");
  // Drops the events of the successful update, so the counts below belong to the failed one.
  clear_events();
  const Json answer = update({{"todoId", "t1"}, {"updates", {{"description", "Undone"}}}});
  EXPECT_EQ(answer["error"], "The change could not be saved and was undone — please try again.");
  EXPECT_EQ(todos_file("m1")[0]["description"], "Send the deck");
  // The rollback restores the whole to-do, its completed status included.
  EXPECT_EQ(todos_file("m1")[0]["status"], "completed");
  EXPECT_EQ(run(m_manager->current_todo_list_snapshot())[0].description, "Send the deck");
  EXPECT_EQ(payloads("todo:list").size(), 1u);
  EXPECT_TRUE(payloads("todo:updated").empty());
}

}  // namespace
}  // namespace quorvil::todo_commands
