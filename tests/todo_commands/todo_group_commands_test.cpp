// Grouping a meeting's to-dos by file through the command bridge: attaching a file to a
// waiting group, detaching a bound group, moving, reordering and rebinding, with their answers,
// files, artifact versions, context files and events, and the refusals that change nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "storage/session_record.h"
#include "support/run_task.h"
#include "todo_commands/todo_command_fixture.h"

namespace quorvil::todo_commands {
namespace {

using core::Json;
using testing::run;
using todos::IpcTodoItem;
using todos::TodoAttribution;
using todos::TodoStatus;

// Runs the five grouping commands (attach, detach, move, reorder, rebind) against a seeded meeting
// and checks their effects in the to-do file, the session record, the manager's held state, the
// artifact versions and the events. A test seeds the file, sets context files if it needs them,
// and then opens the meeting, so that the load sees both. The two builders here make the states
// that the commands switch between: waiting for a file under a group key, or bound to files with
// an optional spent hint. The hint is the thread through the tests: binding stores the old key in
// it, and detaching turns it back into the key.
IpcTodoItem waiting(IpcTodoItem todo, std::optional<std::string> group) {
  todo.attribution = TodoAttribution::NeedsFile;
  todo.group_key = std::move(group);
  return todo;
}
// Without a hint, a later detach has to fall back on the name of the first file.
IpcTodoItem bound(IpcTodoItem todo, std::vector<std::string> files, std::optional<std::string> hint = std::nullopt) {
  todo.attribution = TodoAttribution::File;
  todo.target_files = std::move(files);
  todo.spent_hint = std::move(hint);
  return todo;
}

class TodoGroupCommandTest : public TodoCommandTest {
 protected:
  // The params may be an object with named fields or an array with the fields in order; both forms
  // are used below.
  Json command(const std::string& name, Json params) { return call(name, {{"params", std::move(params)}}); }
  // Reads the record from disk, so it can be compared with the list the manager holds. A failed
  // load marks the test as failed and gives an empty list, so the test goes on.
  std::vector<std::string> stored_context_files(const std::string& id) {
    auto record = storage::load_session_metadata(root(), id);
    EXPECT_TRUE(record) << record.error().message();
    return record ? record->context_files : std::vector<std::string>{};
  }
  // Writes the record directly, with no event. Call it before open() when the manager should hold
  // these files too.
  void set_context_files(const std::string& id, std::vector<std::string> files) {
    auto record = storage::load_session_metadata(root(), id);
    ASSERT_TRUE(record);
    record->context_files = std::move(files);
    ASSERT_TRUE(storage::save_session_metadata(root(), *record));
  }
  // Gives the first to-do with the id, so a second one with the same id must be read by its index
  // in the file. An unknown id gives null.
  Json todo_of(const std::string& session, const std::string& id) {
    for (const auto& todo : todos_file(session)) {
      if (todo["id"] == id) return todo;
    }
    return Json();
  }
  // The comparison is exact: a command with nothing to return must still answer with "data" set to
  // null.
  static Json ok(Json data = Json()) { return Json{{"success", true}, {"data", std::move(data)}}; }
  // A refusal carries no "data" key at all.
  static Json refused(std::string text) { return Json{{"success", false}, {"error", std::move(text)}}; }
};

TEST_F(TodoGroupCommandTest, AttachBindsTheGroupsPendingWaitingToDosAndAddsTheFile) {
  // Only t1 and t2 meet all three conditions: pending, waiting and the key deck.pptx. t3 fails on
  // status and t4 on the key; t5 and t6 are kept for the empty key further down.
  seed("m1", {waiting(item("t1", "Deck intro"), "deck.pptx"), waiting(item("t2", "Deck end"), "deck.pptx"),
              waiting(item("t3", "Done", TodoStatus::Completed), "deck.pptx"), waiting(item("t4", "Other"), "x.docx"),
              waiting(item("t5", "No key"), std::nullopt), waiting(item("t6", "Empty key"), "")});
  open("m1");
  EXPECT_EQ(command("attach_file_to_todo_group", {{"sessionId", "m1"}, {"groupKey", "deck.pptx"}, {"filePath", "/w/deck.pptx"}}),
            ok({{"bound", 2}}));
  for (const char* id : {"t1", "t2"}) {
    const auto todo = todo_of("m1", id);
    EXPECT_EQ(todo["attribution"], "file");
    EXPECT_EQ(todo["targetFiles"], Json::array({"/w/deck.pptx"}));
    // The key moves from groupKey to spentHint, which is what lets a detach restore the group.
    EXPECT_EQ(todo["spentHint"], "deck.pptx");
    EXPECT_FALSE(todo.contains("groupKey"));
  }
  EXPECT_EQ(todo_of("m1", "t3")["attribution"], "needs_file");  // not pending
  // The file is added in both places: the stored record and the active meeting's held list.
  EXPECT_EQ(stored_context_files("m1"), std::vector<std::string>{"/w/deck.pptx"});
  EXPECT_EQ(run(m_manager->current_context_files()), std::vector<std::string>{"/w/deck.pptx"});
  EXPECT_EQ(payloads("context_files:updated").size(), 1u);
  ASSERT_EQ(payloads("todo:list").size(), 1u);
  // The event carries the full list as saved, not just the two changed to-dos.
  EXPECT_EQ(payloads("todo:list")[0], todos_file("m1"));
  auto versions = artifact_versions("m1");
  // Seeding writes the file without publishing, so the attach makes the first version.
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions.back().metadata, (Json{{"source", "group_attach"}}));

  // The empty key addresses the to-dos without a key and those with an empty one.
  EXPECT_EQ(command("attach_file_to_todo_group", Json::array({"m1", "", "/w/notes.docx"})), ok({{"bound", 2}}));
  EXPECT_EQ(todo_of("m1", "t5")["targetFiles"], Json::array({"/w/notes.docx"}));
  // An empty key is still stored as a hint, as an empty string.
  EXPECT_EQ(todo_of("m1", "t6")["spentHint"], "");
  // The second file goes after the first one.
  EXPECT_EQ(stored_context_files("m1"), (std::vector<std::string>{"/w/deck.pptx", "/w/notes.docx"}));
}

TEST_F(TodoGroupCommandTest, AttachThatBindsNothingStillAddsTheFileOnce) {
  seed("m1", {waiting(item("t1", "Deck"), "deck.pptx")});
  open("m1");
  const Json params = {{"sessionId", "m1"}, {"groupKey", "deck.pptx"}, {"filePath", "/w/deck.pptx"}};
  // After this t1 is bound and no longer waiting, so the same request has nothing left to bind.
  ASSERT_EQ(command("attach_file_to_todo_group", params), ok({{"bound", 1}}));
  clear_events();
  const auto before = todos_text("m1");
  EXPECT_EQ(command("attach_file_to_todo_group", params), ok({{"bound", 0}}));
  EXPECT_EQ(todos_text("m1"), before);
  // The one version comes from the first attach.
  EXPECT_EQ(artifact_versions("m1").size(), 1u);
  EXPECT_TRUE(payloads("todo:list").empty());
  EXPECT_EQ(payloads("context_files:updated").size(), 1u);  // the active meeting's list, even with 0
  EXPECT_EQ(stored_context_files("m1"), std::vector<std::string>{"/w/deck.pptx"});

  // Another meeting: its record gains the file, nothing is announced.
  seed("m2", {});
  clear_events();
  // m2 is stored but not opened, so m1 stays the active meeting throughout.
  EXPECT_EQ(command("attach_file_to_todo_group", {{"sessionId", "m2"}, {"groupKey", "g"}, {"filePath", "/w/b.xlsx"}}),
            ok({{"bound", 0}}));
  EXPECT_EQ(stored_context_files("m2"), std::vector<std::string>{"/w/b.xlsx"});
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(run(m_manager->current_context_files()), std::vector<std::string>{"/w/deck.pptx"});
}

TEST_F(TodoGroupCommandTest, DetachReturnsToDosToTheirGroupOrTheirFirstFilesName) {
  // t1 and t2 name the same file with different separators, and only t1 has a hint. t3 has the
  // right file but is not pending, t4 has it as one of two, and t5 has another file.
  seed("m1", {bound(item("t1", "Hinted"), {"C:\\w\\a.docx"}, "slides"), bound(item("t2", "Named"), {"C:/w/a.docx"}),
              bound(item("t3", "Ran", TodoStatus::Failed), {"C:/w/a.docx"}),
              bound(item("t4", "Two files"), {"C:/w/a.docx", "/w/b.xlsx"}), bound(item("t5", "Other"), {"/w/b.xlsx"})});
  // The record uses backslashes while t3 and t4 use slashes, so keeping the file attached also
  // depends on treating both spellings as one path.
  set_context_files("m1", {"C:\\w\\a.docx", "/w/b.xlsx"});
  open("m1");
  // The backslash spelling must reach t2 as well, which is stored with slashes.
  EXPECT_EQ(command("detach_todo_group_file", {{"sessionId", "m1"}, {"targetFiles", {"C:\\w\\a.docx"}}}), ok());
  // The hint wins over the file's name, and is used up by the detach.
  EXPECT_EQ(todo_of("m1", "t1")["groupKey"], "slides");
  EXPECT_FALSE(todo_of("m1", "t1").contains("spentHint"));
  // With no hint, C:/w/a.docx gives the key a.docx.
  EXPECT_EQ(todo_of("m1", "t2")["groupKey"], "a.docx");
  EXPECT_EQ(todo_of("m1", "t2")["attribution"], "needs_file");
  EXPECT_FALSE(todo_of("m1", "t2").contains("targetFiles"));
  EXPECT_EQ(todo_of("m1", "t3")["targetFiles"], Json::array({"C:/w/a.docx"}));  // not pending
  EXPECT_EQ(todo_of("m1", "t4")["targetFiles"].size(), 2u);                     // another list
  // t3 and t4 still name the file: it stays attached.
  EXPECT_EQ(stored_context_files("m1"), (std::vector<std::string>{"C:\\w\\a.docx", "/w/b.xlsx"}));
  // Looks at the latest version, as each successful detach adds its own.
  EXPECT_EQ(artifact_versions("m1").back().metadata, (Json{{"source", "detach"}}));
  EXPECT_EQ(payloads("todo:list").size(), 1u);

  clear_events();
  EXPECT_EQ(command("detach_todo_group_file", {{"sessionId", "m1"}, {"targetFiles", {"/w/b.xlsx"}}}), ok());
  EXPECT_EQ(todo_of("m1", "t5")["groupKey"], "b.xlsx");
  EXPECT_EQ(stored_context_files("m1"), (std::vector<std::string>{"C:\\w\\a.docx", "/w/b.xlsx"}));  // t4 names it

  // The last list holds the same two files as t4 but in reverse order, and is refused: a group is
  // matched by its whole list in order, not as a set.
  for (const Json& files : {Json::array(), Json::array({"/w/none.docx"}), Json::array({"/w/b.xlsx", "C:/w/a.docx"})}) {
    EXPECT_EQ(command("detach_todo_group_file", {{"sessionId", "m1"}, {"targetFiles", files}}),
              refused("Nothing to detach: this group has no pending to-dos."));
  }
}

TEST_F(TodoGroupCommandTest, DetachOfTheLastNamingToDoPrunesTheContextFile) {
  seed("m1", {bound(item("t1", "Only"), {"/w/a.docx"}), bound(item("t2", "Kept"), {"/w/k.docx"})});
  // No to-do names /w/free.docx. It must survive, because a detach prunes only the files it
  // released and not every file without a to-do.
  set_context_files("m1", {"/w/k.docx", "/w/a.docx", "/w/free.docx"});
  open("m1");
  EXPECT_EQ(command("detach_todo_group_file", {{"sessionId", "m1"}, {"targetFiles", {"/w/a.docx"}}}), ok());
  EXPECT_EQ(stored_context_files("m1"), (std::vector<std::string>{"/w/k.docx", "/w/free.docx"}));
  // The held list is pruned along with the record, and the order of the rest is kept.
  EXPECT_EQ(run(m_manager->current_context_files()), (std::vector<std::string>{"/w/k.docx", "/w/free.docx"}));
  EXPECT_EQ(payloads("context_files:updated").size(), 1u);
}

TEST_F(TodoGroupCommandTest, AttachThenDetachComesBackToTheSameGroup) {
  seed("m1", {waiting(item("t1", "Deck"), "deck.pptx")});
  open("m1");
  // The file's name differs from the key on purpose: falling back on the name would give "Deck
  // v2.pptx", so only the spent hint can bring back deck.pptx.
  ASSERT_EQ(command("attach_file_to_todo_group", {{"sessionId", "m1"}, {"groupKey", "deck.pptx"}, {"filePath", "/w/Deck v2.pptx"}}),
            ok({{"bound", 1}}));
  ASSERT_EQ(command("detach_todo_group_file", {{"sessionId", "m1"}, {"targetFiles", {"/w/Deck v2.pptx"}}}), ok());
  const auto todo = todo_of("m1", "t1");
  EXPECT_EQ(todo["groupKey"], "deck.pptx");
  EXPECT_EQ(todo["attribution"], "needs_file");
  // The attach added this file, and no to-do names it after the detach.
  EXPECT_TRUE(stored_context_files("m1").empty());
}

TEST_F(TodoGroupCommandTest, MoveAndRebindChangeOnePendingToDo) {
  auto creating = item("t3", "New deck");
  creating.creates_new_file = true;
  creating.attribution = TodoAttribution::NewFile;
  // The id t2 appears twice, second and last, to show which one a command changes.
  seed("m1", {bound(item("t1", "On a"), {"/w/a.docx"}), waiting(item("t2", "Waiting"), "plan.docx"), creating,
              item("t4", "Ran", TodoStatus::Completed), item("t2", "Twin")});
  set_context_files("m1", {"/w/a.docx"});
  open("m1");

  // No orderedIds are given, so only the group changes and the order stays.
  EXPECT_EQ(command("move_todo_to_group", {{"sessionId", "m1"}, {"todoId", "t1"}, {"groupKey", "slides"}}), ok());
  EXPECT_EQ(todo_of("m1", "t1")["groupKey"], "slides");
  EXPECT_EQ(todo_of("m1", "t1")["attribution"], "needs_file");
  EXPECT_TRUE(stored_context_files("m1").empty());  // nobody names a.docx any more
  EXPECT_EQ(artifact_versions("m1").back().metadata, (Json{{"source", "regroup"}}));

  // The fourth element is orderedIds. Listed ids come first and the others follow in their old
  // order: t1 t2 t3 t4 t2 with [t3, t1] becomes t3 t1 t2 t4 t2.
  EXPECT_EQ(command("move_todo_to_group", Json::array({"m1", "t3", "", {"t3", "t1"}})), ok());
  EXPECT_EQ(file_ids("m1"), (std::vector<std::string>{"t3", "t1", "t2", "t4", "t2"}));
  // An empty group key is stored as an empty string rather than left out.
  EXPECT_EQ(todos_file("m1")[0]["groupKey"], "");
  EXPECT_EQ(todos_file("m1")[0]["attribution"], "needs_file");
  // Moving a to-do that would create a file also clears that mark, as it now waits for an existing
  // one.
  EXPECT_FALSE(todos_file("m1")[0].contains("createsNewFile"));

  EXPECT_EQ(command("rebind_todo", {{"sessionId", "m1"}, {"todoId", "t2"}, {"targetFile", "/w/plan.docx"}}), ok());
  // After the move above, index 2 is the first t2 and index 4 its twin.
  EXPECT_EQ(todos_file("m1")[2]["targetFiles"], Json::array({"/w/plan.docx"}));
  EXPECT_EQ(todos_file("m1")[2]["spentHint"], "plan.docx");
  EXPECT_EQ(todos_file("m1")[4]["description"], "Twin");
  EXPECT_FALSE(todos_file("m1")[4].contains("targetFiles"));  // only the first of an id
  EXPECT_TRUE(stored_context_files("m1").empty());              // rebind adds no context file
  EXPECT_EQ(artifact_versions("m1").back().metadata, (Json{{"source", "rebind"}}));

  const auto before = todos_text("m1");
  const auto versions = artifact_versions("m1").size();
  struct Refusal {
    const char* command;
    Json params;
    const char* error;
  };
  // The t4 entries also ask for t4 to be put first, so the unchanged file below proves that a
  // refusal drops the new order too. In the m9 entry t1 exists in the open meeting only, so the
  // lookup must follow sessionId.
  const std::vector<Refusal> refusals = {
      {"move_todo_to_group", {{"sessionId", "m1"}, {"todoId", "zz"}, {"groupKey", "g"}}, "no todo with id zz"},
      {"rebind_todo", {{"sessionId", "m1"}, {"todoId", "zz"}, {"targetFile", "/f"}}, "no todo with id zz"},
      {"move_todo_to_group", {{"sessionId", "m1"}, {"todoId", "t4"}, {"groupKey", "g"}, {"orderedIds", {"t4"}}},
       "only pending to-dos can be moved"},
      {"rebind_todo", {{"sessionId", "m1"}, {"todoId", "t4"}, {"targetFile", "/f"}, {"orderedIds", {"t4"}}},
       "only pending to-dos can be moved"},
      {"rebind_todo", {{"sessionId", "m9"}, {"todoId", "t1"}, {"targetFile", "/f"}}, "no todo with id t1"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.params.dump());
    EXPECT_EQ(command(r.command, r.params), refused(r.error));
  }
  EXPECT_EQ(todos_text("m1"), before);
  EXPECT_EQ(artifact_versions("m1").size(), versions);
}

TEST_F(TodoGroupCommandTest, ReorderSavesTheNewOrderEvenWhenNothingMoves) {
  seed("m1", {item("a", "A"), item("b", "B", TodoStatus::Completed), item("c", "C")});
  open("m1");
  struct Case {
    Json ids;
    std::vector<std::string> order;
  };
  // Each case starts from the order the one before left. In the second, c b a with [zz, a, c, a]
  // gives c a b: zz is unknown and ignored, and the last place of a repeated id counts, so a comes
  // after c. The empty list moves nothing.
  const std::vector<Case> cases = {
      {Json::array({"c", "b"}), {"c", "b", "a"}},
      {Json::array({"zz", "a", "c", "a"}), {"c", "a", "b"}},
      {Json::array(), {"c", "a", "b"}},
  };
  std::size_t versions = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ids.dump());
    clear_events();
    EXPECT_EQ(command("reorder_todos", {{"sessionId", "m1"}, {"orderedIds", c.ids}}), ok());
    EXPECT_EQ(file_ids("m1"), c.order);
    EXPECT_EQ(held_ids(), c.order);
    // One more version per call, including the call that leaves the order as it was.
    EXPECT_EQ(artifact_versions("m1").size(), ++versions);
    EXPECT_EQ(artifact_versions("m1").back().metadata, (Json{{"source", "reorder"}}));
    EXPECT_EQ(payloads("todo:list").size(), 1u);
  }
}

TEST_F(TodoGroupCommandTest, ReorderLeavesAnUnreadableFileAsItIs) {
  seed("m1", {});
  // Cuts the JSON off in the middle, so that parsing fails although the file exists.
  write(data("m1") / "todos.json", "[{\"id\":");
  const Json answer = command("reorder_todos", {{"sessionId", "m1"}, {"orderedIds", {"a"}}});
  EXPECT_FALSE(answer["success"].get<bool>());
  // Only the prefix is compared, since the parser's own message follows it.
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with("Storage error: JSON error: ")) << answer.dump();
  EXPECT_EQ(read(data("m1") / "todos.json"), "[{\"id\":");
  EXPECT_TRUE(artifact_versions("m1").empty());

  // Move and rebind find no to-do there; attach binds nothing; none of them writes.
  EXPECT_EQ(command("move_todo_to_group", {{"sessionId", "m1"}, {"todoId", "a"}, {"groupKey", "g"}}),
            refused("no todo with id a"));
  // Attach still succeeds with 0 here, while a move needs its to-do and is refused.
  EXPECT_EQ(command("attach_file_to_todo_group", {{"sessionId", "m1"}, {"groupKey", "g"}, {"filePath", "/f"}}),
            ok({{"bound", 0}}));
  EXPECT_EQ(read(data("m1") / "todos.json"), "[{\"id\":");
}

TEST_F(TodoGroupCommandTest, AFailedSaveAnswersTheErrorsRenderingAndChangesNothing) {
  seed("m1", {waiting(item("t1", "Deck"), "deck.pptx"), bound(item("t2", "On a"), {"/w/a.docx"})});
  set_context_files("m1", {"/w/a.docx"});
  open("m1");
  const auto before = todos_text("m1");
  RefusedTodoFileSeam seam;
  storage::ScopedFileSystemSeam scoped(seam);
  const std::string rendering = "StorageError(Io(\"";
  const Json attach =
      command("attach_file_to_todo_group", {{"sessionId", "m1"}, {"groupKey", "deck.pptx"}, {"filePath", "/w/deck.pptx"}});
  // Attach puts its own prefix before the error; the four commands below answer with the bare
  // rendering.
  EXPECT_TRUE(attach["error"].get<std::string>().starts_with("Failed to persist todos: " + rendering)) << attach.dump();
  // Each request would change t2 or its place if the save worked. As nothing is saved, t2 is still
  // bound to /w/a.docx for the next one.
  const std::vector<std::pair<const char*, Json>> others = {
      {"detach_todo_group_file", {{"sessionId", "m1"}, {"targetFiles", {"/w/a.docx"}}}},
      {"move_todo_to_group", {{"sessionId", "m1"}, {"todoId", "t2"}, {"groupKey", "g"}}},
      {"reorder_todos", {{"sessionId", "m1"}, {"orderedIds", {"t2"}}}},
      {"rebind_todo", {{"sessionId", "m1"}, {"todoId", "t2"}, {"targetFile", "/w/b.docx"}}},
  };
  for (const auto& [name, params] : others) {
    SCOPED_TRACE(name);
    const Json answer = command(name, params);
    EXPECT_FALSE(answer["success"].get<bool>());
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with(rendering)) << answer.dump();
  }
  EXPECT_EQ(todos_text("m1"), before);
  EXPECT_TRUE(artifact_versions("m1").empty());
  EXPECT_TRUE(payloads("todo:list").empty());
  // The attached file of the attach stays; the failed detach and move pruned nothing.
  EXPECT_EQ(stored_context_files("m1"), (std::vector<std::string>{"/w/a.docx", "/w/deck.pptx"}));
}

TEST_F(TodoGroupCommandTest, UnreadableParamsFailTheInvocation) {
  seed("m1", {});
  // These fail while the params are being read, so the invocation itself is rejected instead of
  // answering with success false. They cover a missing field, an array that is too short, a string
  // in place of a struct and a number in place of an id.
  const std::vector<std::pair<const char*, Json>> cases = {
      {"attach_file_to_todo_group", {{"sessionId", "m1"}, {"groupKey", "g"}}},
      {"attach_file_to_todo_group", Json::array({"m1", "g"})},
      {"detach_todo_group_file", "m1"},
      {"move_todo_to_group", {{"sessionId", "m1"}, {"todoId", 3}, {"groupKey", "g"}}},
      {"reorder_todos", {{"sessionId", "m1"}}},
      {"rebind_todo", Json::array({"m1", "t1"})},
  };
  // Paired with the cases by index, so add or move entries in both lists together.
  const std::vector<std::string> texts = {"missing field `filePath`",
                                          "struct AttachFileToTodoGroupParams with 3 elements",
                                          "struct DetachTodoGroupFileParams",
                                          "invalid type",
                                          "missing field `orderedIds`",
                                          "struct RebindTodoParams with 4 elements"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].second.dump());
    const auto text = rejection(cases[i].first, {{"params", cases[i].second}});
    // Looks for a part of the message, as the full text may say more around it.
    EXPECT_NE(text.find(texts[i]), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quorvil::todo_commands
