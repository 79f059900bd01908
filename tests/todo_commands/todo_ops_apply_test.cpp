// The chat agent's to-do operations applied to fixture meetings (artifact store and meeting
// folder as files): the count or the refusal, the artifact's versions and their source, the
// meeting's to-do file afterwards, and "todo:list" for the current meeting only.
#include <gtest/gtest.h>

#include <random>

#include "support/run_task.h"
#include "todo_commands/todo_command_fixture.h"
#include "todo_commands/todo_ops_apply.h"
#include "todos/todo_groups.h"
#include "todos/todo_list_artifact.h"

namespace quorvil::todo_commands {
namespace {

using core::Json;
using testing::run;
using todos::IpcTodoItem;
using todos::TodoStatus;
using Kind = TodoOpsError::Kind;

// Puts meetings on disk, applies blocks of to-do operations to them and checks that a block either
// changes file and artifact together or is refused with a message the agent can act on. One
// failure lies in between, an artifact written but a file refused, and has its own kind. A test
// calls meeting() or seed() first, then apply(), which hands over the signatures of the present
// list with the operations; tests of outdated views call apply_todo_ops directly with signatures
// of their own. Loops over cases delete the meeting and the store after a round.
IpcTodoItem on_file(IpcTodoItem todo, std::string file) {
  todo.attribution = todos::TodoAttribution::File;
  todo.target_files = std::vector<std::string>{std::move(file)};
  return todo;
}

class TodoOpsApplyTest : public TodoCommandTest {
 protected:
  // The meeting with the list in its file and as its artifact's first version.
  void meeting(const std::string& id, const std::vector<IpcTodoItem>& items, std::vector<std::string> attached = {},
               Json next_todo_id = Json()) {
    // The record has to exist before its attached files can be set, so the seed comes first;
    // events are cleared last to keep the set-up out of later counts.
    seed(id, items);
    auto record = storage::load_session_metadata(root(), id);
    ASSERT_TRUE(record);
    record->context_files = std::move(attached);
    ASSERT_TRUE(storage::save_session_metadata(root(), *record));
    Json payload = {{"todos", todos::todo_items_to_json(items)}};
    // A null leaves the key out altogether, so the id tests can tell a list without nextTodoId
    // from one that has a number there.
    if (!next_todo_id.is_null()) payload["nextTodoId"] = next_todo_id;
    store_artifact(id, std::move(payload));
    clear_events();
  }
  // The payload exactly as given, as the meeting's first to-do list artifact.
  void store_artifact(const std::string& id, Json payload) {
    // Goes to the artifact store directly and not through the function that publishes lists, so
    // that a payload with an unreadable row can be stored too.
    artifacts::NewArtifact request{.workspace_id = id,
                                   .type = artifacts::ArtifactType::TodoList,
                                   .created_by = artifacts::ArtifactCreator::Agent,
                                   .inputs = {},
                                   .payload = std::move(payload),
                                   .metadata = Json{{"source", "seed"}}};
    ASSERT_TRUE(artifacts::create_artifact(storage::account_artifacts_dir(), request));
  }
  // The signatures of the list the agent is shown now.
  std::vector<todos::TodoGroupSignature> shown(const std::string& id) {
    auto attached = run(session_attached_files(*m_manager, id));
    auto list = todos::load_todo_list_artifact(storage::account_artifacts_dir(), id);
    // With no list to load, the signatures are those of an empty list.
    return todos::todo_group_signatures(attached, list.value_or(std::vector<IpcTodoItem>{}));
  }
  std::expected<std::size_t, TodoOpsError> apply(const std::string& id, const std::string& ops) {
    // shown() is evaluated just before the call, so the view is up to date unless the before-lock
    // hook changes something in between.
    return run(apply_todo_ops(*m_manager, m_harness.app(), id, ops, shown(id)));
  }
  void expect_refused(const std::expected<std::size_t, TodoOpsError>& got, Kind kind, const std::string& message) {
    // An ASSERT ends this helper, not the test that called it; it keeps error() from being read on
    // a result that holds a count.
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().kind, kind);
    EXPECT_EQ(got.error().message, message);
  }
};

TEST_F(TodoOpsApplyTest, EachBatchAppliesWhollyOrNotAtAll) {
  // The group tokens follow from this list: notes.docx is F1 with t1 and t2, b.xlsx is F2 with t4,
  // and t3, which has no file, falls under GENERAL. Clearing F1 therefore leaves t3 and t4.
  const std::vector<IpcTodoItem> list = {on_file(item("t1", "Intro"), "/w/notes.docx"),
                                         on_file(item("t2", "Figures"), "/w/notes.docx"), item("t3", "Call Ana"),
                                         on_file(item("t4", "Running", TodoStatus::Executing), "/w/b.xlsx")};
  struct Case {
    const char* name;
    const char* ops;
    std::optional<std::string> error;            // none: applied
    std::vector<std::string> ids_after;          // applied only
  };
  // Refusals name the ids as they stand after the operations before the failing one: once t3 is
  // removed, the message for "zz" lists t1, t2 and t4, though nothing of that removal is stored. A
  // new to-do gets t5, one above the highest number, and lands at the end unless "after" names a
  // place. Capitals pass in taskType and priority but not in status.
  const std::vector<Case> cases = {
      {"add to F1 and complete t1", R"([{"op":"add","description":"New","group":"F1"},{"op":"edit","id":"t1","status":"completed"}])",
       std::nullopt, {"t1", "t2", "t3", "t4", "t5"}},
      {"unknown id after an op", R"([{"op":"remove","id":"t3"},{"op":"edit","id":"zz"}])",
       R"(unknown id "zz"; the current ids are: t1, t2, t4)", {}},
      {"remove then edit", R"([{"op":"remove","id":"t2"},{"op":"edit","id":"t2","description":"x"}])",
       R"(unknown id "t2"; the current ids are: t1, t3, t4)", {}},
      {"status in capitals", R"([{"op":"edit","id":"t1","status":"Completed"}])",
       R"(status can only be set to "pending" or "completed", not "Completed")", {}},
      {"type and priority in capitals", R"([{"op":"edit","id":"t1","taskType":"DOC","priority":"HIGH"}])",
       std::nullopt, {"t1", "t2", "t3", "t4"}},
      {"bad type", R"([{"op":"add","description":"x","group":"GENERAL","taskType":"Slides"}])",
       R"(unknown taskType "slides"; use one of: ppt, doc, excel, code, general)", {}},
      {"bad priority", R"([{"op":"edit","id":"t3","priority":"URGENT"}])",
       R"(unknown priority "urgent"; use one of: low, medium, high)", {}},
      {"description of an executing to-do", R"([{"op":"edit","id":"t4","description":"x"}])",
       R"("t4" is executing right now and cannot be changed)", {}},
      {"remove an executing to-do", R"([{"op":"remove","id":"t4"}])",
       R"("t4" is executing right now and cannot be removed)", {}},
      {"clear a group with an executing to-do", R"([{"op":"clear_group","group":"F2"}])",
       R"(group "F2" holds a to-do that is executing right now)", {}},
      {"after the last", R"([{"op":"add","description":"End","group":"NEW","after":"t4"}])", std::nullopt,
       {"t1", "t2", "t3", "t4", "t5"}},
      {"after the first", R"([{"op":"add","description":"Mid","group":"NEW","after":"t1"}])", std::nullopt,
       {"t1", "t5", "t2", "t3", "t4"}},
      {"after a missing id", R"([{"op":"add","description":"x","group":"NEW","after":"t9"}])",
       R"(unknown id "t9"; the current ids are: t1, t2, t3, t4)", {}},
      {"unknown group", R"([{"op":"add","description":"x","group":"F9"}])",
       R"(unknown group "F9"; the current groups are: F1, F2, NEW, GENERAL)", {}},
      {"clear GENERAL", R"([{"op":"clear_group","group":"GENERAL"}])", std::nullopt, {"t1", "t2", "t4"}},
      {"clear F1", R"([{"op":"clear_group","group":"F1"}])", std::nullopt, {"t3", "t4"}},
      {"empty batch", "[]", "the todo_ops block held no operations", {}},
      {"not an array", R"({"op":"remove"})",
       "the todo_ops block was not a valid operations array (invalid type: map, expected a sequence)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    meeting("m1", list, {"/w/notes.docx"});
    open("m1");
    // Opening puts an interrupted run's to-dos back to pending: t4 runs again from here on.
    write(data("m1") / "todos.json", todos::serialize_todo_list_pretty(list).value());
    // Read only after the rewrite, so that the comparison below is with the file in which t4 is
    // executing.
    const auto before = todos_text("m1");
    const auto got = apply("m1", c.ops);
    const auto versions = artifact_versions("m1");
    if (c.error) {
      expect_refused(got, Kind::Rejected, *c.error);
      EXPECT_EQ(todos_text("m1"), before);
      // The one version is the one meeting() stored; a refused batch adds none.
      EXPECT_EQ(versions.size(), 1u);
      EXPECT_TRUE(payloads("todo:list").empty());
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(file_ids("m1"), c.ids_after);
      ASSERT_EQ(versions.size(), 2u);
      EXPECT_EQ(versions.back().metadata, (Json{{"source", "todo_ops"}}));
      EXPECT_EQ(versions.back().payload["todos"], todos_file("m1"));
      // Sent because open() made m1 the current meeting, and once for the whole batch: the first
      // case has two operations and still gives one event.
      ASSERT_EQ(payloads("todo:list").size(), 1u);
      EXPECT_EQ(payloads("todo:list")[0], todos_file("m1"));
    }
    // Without this the next round would find the versions of this one, and the counts of 1 and 2
    // would no longer hold.
    std::filesystem::remove_all(folder("m1"));
    std::filesystem::remove_all(storage::account_artifacts_dir());
  }
}

TEST_F(TodoOpsApplyTest, TheFirstCaseStoresWhatItSays) {
  meeting("m1", {on_file(item("t1", "Intro"), "/w/notes.docx")}, {"/w/notes.docx"});
  const auto got = apply("m1", R"([{"op":"add","description":"New","group":"F1","priority":"high"},
                                   {"op":"edit","id":"t1","status":"completed"}])");
  ASSERT_TRUE(got);
  // Two operations went in, an add and an edit.
  EXPECT_EQ(*got, 2u);
  const auto file = todos_file("m1");
  EXPECT_EQ(file[0]["status"], "completed");
  EXPECT_TRUE(file[0]["completedAt"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(file[1]["id"], "t2");
  // The add named only its group; the file behind F1 is filled in from it, which keeps the to-do
  // in that group on the next view.
  EXPECT_EQ(file[1]["targetFiles"], Json::array({"/w/notes.docx"}));
  EXPECT_EQ(file[1]["priority"], "high");
  EXPECT_TRUE(payloads("todo:list").empty());  // not the current meeting
  // The next view shows the group emptied by a clear with its file still attached.
  ASSERT_TRUE(apply("m1", R"([{"op":"clear_group","group":"F1"}])"));
  EXPECT_EQ(todos_file("m1"), Json::array());
  const auto attached = run(session_attached_files(*m_manager, "m1"));
  // 45 characters cover exactly the first two lines: 27 for the heading with its line break and 18
  // for the line under it. What follows in the view is not checked.
  EXPECT_EQ(todos::render_todo_list_view({}, attached).substr(0, 45), "F1 = notes.docx (attached)\n  (no to-dos yet)\n");
}

TEST_F(TodoOpsApplyTest, NewIdsFollowTheHighestNumberOrNextTodoId) {
  struct Case {
    std::vector<IpcTodoItem> list;
    Json next_todo_id;
    const char* id;
  };
  // 12 lies above the highest id t3 and is used as it stands. Without nextTodoId the highest
  // number counts whatever its prefix, so task-7 gives t8, and an id without a number gives t1. A
  // negative nextTodoId is passed over, so t4 gives t5.
  const std::vector<Case> cases = {
      {{item("t1", "a"), item("t2", "b"), item("t3", "c")}, 12, "t12"},
      {{item("t1", "a"), item("task-7", "b")}, Json(), "t8"},
      {{item("x", "a")}, Json(), "t1"},
      {{item("t4", "a")}, -3, "t5"},
  };
  for (const auto& c : cases) {
    meeting("m1", c.list, {}, c.next_todo_id);
    ASSERT_TRUE(apply("m1", R"([{"op":"add","description":"n","group":"GENERAL"}])"));
    // An add without "after" goes last, so back() is the to-do just added.
    EXPECT_EQ(file_ids("m1").back(), c.id);
    std::filesystem::remove_all(folder("m1"));
    std::filesystem::remove_all(storage::account_artifacts_dir());
  }
}

TEST_F(TodoOpsApplyTest, AStaleViewIsReportedBeforeAnEmptyBatch) {
  meeting("m1", {item("t1", "a"), item("t2", "b")});
  auto stale = shown("m1");
  // Swaps the second members of the first two signatures, so the tokens no longer match the list
  // while their number stays the same.
  std::swap(stale[1].second, stale[0].second);
  // An empty block has a refusal of its own; getting the stale-view message here shows which check
  // comes first.
  const auto got = run(apply_todo_ops(*m_manager, m_harness.app(), "m1", "[]", stale));
  expect_refused(got, Kind::Rejected,
                 "the to-do list changed while the reply was being written, so its group tokens may no longer mean "
                 "what they did; nothing was applied - re-read the list and re-emit");
}

TEST_F(TodoOpsApplyTest, AMeetingWithoutArtifactOrToDosGetsItsFirstVersion) {
  seed("m1", {});
  // With neither stored to-dos nor an artifact there is nothing the agent's view could have
  // missed, so the batch goes through on the first try.
  ASSERT_TRUE(apply("m1", R"([{"op":"add","description":"Only","group":"GENERAL"}])"));
  const auto versions = artifact_versions("m1");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].version, 1u);
  EXPECT_EQ(versions[0].metadata, (Json{{"source", "todo_ops"}}));
  EXPECT_EQ(file_ids("m1"), std::vector<std::string>{"t1"});
}

TEST_F(TodoOpsApplyTest, StoredToDosWithoutAnArtifactArePublishedAndNeverDropped) {
  seed("m1", {item("task-1", "Kept"), item("task-2", "Also kept")});
  // The view of an agent that was shown no to-dos although the file holds two. A list built on it
  // would hold the new to-do alone.
  const std::vector<todos::TodoGroupSignature> empty_view = todos::todo_group_signatures({}, {});
  auto got = run(apply_todo_ops(*m_manager, m_harness.app(), "m1", R"([{"op":"add","description":"n","group":"GENERAL"}])",
                                empty_view));
  expect_refused(got, Kind::Rejected,
                 "the to-do list changed while the reply was being written, so its group tokens may no longer mean "
                 "what they did; nothing was applied - re-read the list and re-emit");
  EXPECT_EQ(file_ids("m1"), (std::vector<std::string>{"task-1", "task-2"}));
  // The refusal still has an effect: the stored list is published, and that version is what
  // shown() loads for the retry.
  ASSERT_EQ(artifact_versions("m1").size(), 1u);
  // The retry sees the real list and keeps it.
  ASSERT_TRUE(apply("m1", R"([{"op":"add","description":"n","group":"GENERAL"}])"));
  // t3 follows from the 2 in task-2, and the older ids keep their form.
  EXPECT_EQ(file_ids("m1"), (std::vector<std::string>{"task-1", "task-2", "t3"}));
}

TEST_F(TodoOpsApplyTest, RepeatedIdsOfToDosWithoutAnArtifactAreRenumberedAndKept) {
  seed("m1", {item("t1", "First"), item("t1", "Second", TodoStatus::Completed)});
  // The signatures handed over are empty, yet the refusal is about the repeated ids: with two
  // holders of t1, the remove could mean either.
  auto got = run(apply_todo_ops(*m_manager, m_harness.app(), "m1", R"([{"op":"remove","id":"t1"}])", {}));
  expect_refused(got, Kind::Rejected,
                 "this session's to-do list held repeated ids, so the ids you were shown were ambiguous; they have "
                 "been made unique - re-read the list and re-emit");
  EXPECT_EQ(file_ids("m1"), (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(todos_file("m1")[1]["status"], "completed");
  const auto versions = artifact_versions("m1");
  // Two versions, where unique ids in the test above led to one: the list is stored once more when
  // its ids have been made unique.
  ASSERT_EQ(versions.size(), 2u);
  ASSERT_EQ(versions.back().payload["todos"].size(), 2u);
  EXPECT_EQ(versions.back().payload["todos"][1]["id"], "t2");
}

TEST_F(TodoOpsApplyTest, RepeatedIdsAreRenumberedStoredAndTheRetryApplies) {
  meeting("m1", {item("t1", "First"), item("t1", "Second", TodoStatus::Completed)});
  open("m1");
  auto got = apply("m1", R"([{"op":"remove","id":"t1"}])");
  expect_refused(got, Kind::Rejected,
                 "this session's to-do list held repeated ids, so the ids you were shown were ambiguous; they have "
                 "been made unique - re-read the list and re-emit");
  // The batch removed nothing, but the renumbering is stored: the first holder keeps t1, the later
  // one becomes t2 and takes its completed status along.
  EXPECT_EQ(file_ids("m1"), (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(todos_file("m1")[1]["status"], "completed");
  auto versions = artifact_versions("m1");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions.back().metadata, (Json{{"source", "todo_ops_id_migration"}}));
  // The new ids are announced although the batch was refused, because the list of the current
  // meeting did change.
  EXPECT_EQ(payloads("todo:list").size(), 1u);
  // The retry passes because shown() now takes the signatures of the renumbered list, in which t2
  // names a single to-do.
  ASSERT_TRUE(apply("m1", R"([{"op":"remove","id":"t2"}])"));
  EXPECT_EQ(file_ids("m1"), std::vector<std::string>{"t1"});
}

TEST_F(TodoOpsApplyTest, AToDoThatStartsExecutingMeanwhileRefusesTheBatchThatChangesIt) {
  const std::vector<IpcTodoItem> list = {item("t1", "Soon running"), item("t2", "Other")};
  // The artifact has t1 as pending, and only the file written by the hook says executing, so a
  // refusal that names t1 shows that the run state is taken from the file.
  const IpcTodoItem running = item("t1", "Soon running", TodoStatus::Executing);
  struct Case {
    const char* ops;
    std::vector<IpcTodoItem> stored;  // what the agent run leaves in the to-do file meanwhile
    std::optional<std::string> error;  // none: applied
  };
  // The add applies although t1 has started: a running to-do refuses only a batch that touches it,
  // and its new status alone does not make the view stale. In the last case the first t1 in the
  // file is pending and the second is executing, so the edit passes its own check and is stopped
  // by the one for the whole batch.
  const std::vector<Case> cases = {
      {R"([{"op":"edit","id":"t1","description":"x"}])", {running, item("t2", "Other")},
       R"("t1" is executing right now and cannot be changed)"},
      {R"([{"op":"remove","id":"t1"}])", {running, item("t2", "Other")}, R"("t1" is executing right now and cannot be removed)"},
      {R"([{"op":"clear_group","group":"GENERAL"}])", {running, item("t2", "Other")},
       R"(group "GENERAL" holds a to-do that is executing right now)"},
      {R"([{"op":"add","description":"n","group":"NEW"}])", {running, item("t2", "Other")}, std::nullopt},
      // The batch's view takes the first to-do of an id from the file; a later one that runs
      // still refuses the batch.
      {R"([{"op":"edit","id":"t1","description":"x"}])", {item("t1", "Soon running"), running, item("t2", "Other")},
       "a to-do this batch changes started executing while the reply was being written; nothing was applied - "
       "re-read the list and re-emit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ops);
    meeting("m1", list);
    // The hook runs inside apply(), after shown() has taken its signatures, so the change falls
    // where an agent run would start while the reply is being written.
    set_todo_ops_before_lock_hook([&] { write(data("m1") / "todos.json", todos::serialize_todo_list_pretty(c.stored).value()); });
    const auto got = apply("m1", c.ops);
    // The hook holds a reference to this round's case, so it must not stay installed beyond the
    // round.
    set_todo_ops_before_lock_hook(nullptr);
    if (!c.error) {
      ASSERT_TRUE(got);
      EXPECT_EQ(todos_file("m1")[0]["status"], "executing");  // the fresh run state is kept
    } else {
      expect_refused(got, Kind::Rejected, *c.error);
      // Only the artifact is counted here, as the hook itself has rewritten the file.
      EXPECT_EQ(artifact_versions("m1").size(), 1u);
    }
    std::filesystem::remove_all(folder("m1"));
    std::filesystem::remove_all(storage::account_artifacts_dir());
  }
}

TEST_F(TodoOpsApplyTest, WriteFailuresSayHowFarTheBatchGot) {
  meeting("m1", {item("t1", "a")});
  const auto before = todos_text("m1");
  exhaust_artifact_versions("m1");
  // The artifact is written before the file, so a failure at this point leaves both as they were
  // and the kind is NotApplied.
  expect_refused(apply("m1", R"([{"op":"remove","id":"t1"}])"), Kind::NotApplied,
                 "the to-do list artifact could not be written; nothing was changed");
  EXPECT_EQ(todos_text("m1"), before);

  std::filesystem::remove_all(storage::account_artifacts_dir());
  meeting("m2", {item("t1", "a")});
  const auto kept = todos_text("m2");
  ::testing::internal::CaptureStderr();
  {
    // Declared before the object that installs it, so it outlives the installation. The block ends
    // both before the stored files are checked.
    RefusedTodoFileSeam seam;
    storage::ScopedFileSystemSeam scoped(seam);
    expect_refused(apply("m2", R"([{"op":"remove","id":"t1"}])"), Kind::PartlyApplied,
                   "the to-do list was updated but the session files could not be written - reopen the session if "
                   "the list looks wrong");
  }
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[todo_ops] applied to the artifact for m2 but the session files could not be written ("),
            std::string::npos)
      << err;
  EXPECT_EQ(todos_text("m2"), kept);
  // The artifact is now ahead of the file: it holds no to-dos while the file of m2 still has t1.
  // This gap is what PartlyApplied reports.
  EXPECT_EQ(artifact_versions("m2").back().payload["todos"], Json::array());

  // The store now fails at the read, before any write, so the kind is NotApplied again.
  block_artifacts();
  const auto got = apply("m2", R"([{"op":"remove","id":"t1"}])");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::NotApplied);
  EXPECT_TRUE(got.error().message.starts_with("the artifact store could not be read: ")) << got.error().message;
}

TEST_F(TodoOpsApplyTest, AnUnreadableStoreOrArtifactRefusesToChangeTheList) {
  meeting("m1", {item("t1", "a")});
  // The artifact still holds a good list, but the batch is not applied from it alone, because the
  // run state comes from the file.
  write(data("m1") / "todos.json", "[{");
  const auto got = apply("m1", R"([{"op":"remove","id":"t1"}])");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::NotApplied);
  EXPECT_TRUE(got.error().message.starts_with("this session's to-do file could not be read (")) << got.error().message;
  EXPECT_EQ(artifact_versions("m1").size(), 1u);

  // A payload with a row this version cannot read.
  std::filesystem::remove_all(storage::account_artifacts_dir());
  seed("m2", {item("t1", "a")});
  // The 5 is not a to-do object. Writing the list back without it would lose a row, so one such
  // row refuses the batch even though the operation names a different to-do.
  store_artifact("m2", Json{{"todos", {todos::todo_item_to_json(item("t1", "a")), 5}}});
  expect_refused(apply("m2", R"([{"op":"remove","id":"t1"}])"), Kind::NotApplied,
                 "this session's to-do list holds 1 row(s) this version cannot read; refusing to change it");
}

// Random blocks against a fixture meeting: no crash, and a refused batch stores nothing.
TEST_F(TodoOpsApplyTest, RandomBlocksNeverStoreARefusedBatch) {
  // m1 is left unopened, since opening would set t3 back to pending; it has to stay executing for
  // the edit of t3 to be refused.
  meeting("m1", {on_file(item("t1", "a"), "/w/x.docx"), item("t2", "b"), item("t3", "c", TodoStatus::Executing)},
          {"/w/x.docx"});
  const std::vector<std::string> ops = {
      R"({"op":"add","description":"n","group":"F1"})", R"({"op":"add","description":"n","group":"F7"})",
      R"({"op":"edit","id":"t2","status":"completed"})", R"({"op":"edit","id":"t3","priority":"low"})",
      R"({"op":"remove","id":"t1"})", R"({"op":"remove","id":"zz"})", R"({"op":"clear_group","group":"NEW"})",
      R"(["add","x"])", R"({"op":"edit","id":"t2","taskType":"nope"})", R"(7)", R"({"op":"edit"})"};
  // The fixed seed gives the same blocks on each run, so a failure can be repeated.
  std::mt19937 random(68);
  // Rounds build on one another without a reset: once the removal of t1 has applied, a later one
  // is refused for an unknown id.
  for (int round = 0; round < 60; ++round) {
    std::string block = "[";
    // Gives 0 to 3 operations; 0 makes the block "[]", which is refused as an empty batch.
    const auto count = random() % 4;
    for (unsigned i = 0; i < count; ++i) block += (i ? "," : "") + ops[random() % ops.size()];
    block += "]";
    // Taken anew in each round, because an applied batch changes the file and adds a version.
    const auto before = todos_text("m1");
    const auto versions = artifact_versions("m1").size();
    const auto got = apply("m1", block);
    if (!got) {
      EXPECT_EQ(todos_text("m1"), before) << block;
      EXPECT_EQ(artifact_versions("m1").size(), versions) << block;
    }
  }
}

}  // namespace
}  // namespace quorvil::todo_commands
