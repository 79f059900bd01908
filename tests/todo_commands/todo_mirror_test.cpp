// The mirror of a saved to-do list into the meeting's artifact, and its roll-back when the
// artifact cannot be written.
#include "todo_commands/todo_mirror.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_task.h"
#include "todo_commands/todo_command_fixture.h"
#include "todos/todo_list_artifact.h"

namespace quorvil::todo_commands {
namespace {

using core::Json;
using testing::run;
using todos::TodoStatus;

// Lets a meeting's to-do file and its artifact drift apart, then mirrors the file and checks which
// outcome comes back: Mirrored, RolledBack or Failed. The tests prepare the state with the
// fixture's helpers, call mirror() and compare the artifact's versions, the file and the sent
// events. Where no further version can be written, the file is taken back to what the artifact
// holds; where that fails too, the file stays as it was.
class TodoMirrorTest : public TodoCommandTest {
 protected:
  MirrorOutcome mirror(std::optional<std::string> id, std::vector<todos::IpcTodoItem> previous = {}) {
    return run(mirror_todos_to_artifact(*m_manager, m_harness.app(), std::move(id), "todo_removed", std::move(previous)));
  }
  // The artifact holds a and b; the file then holds b (completed) and c.
  void publish_then_diverge() {
    // One test calls this twice, so the versions used up in its first round have to go before the
    // list is published again.
    std::filesystem::remove_all(storage::account_artifacts_dir());
    seed("m1", {});
    Json payload = {{"todos", todos::todo_items_to_json({item("a", "A"), item("b", "B")})}};
    ASSERT_TRUE(todos::publish_todo_list_artifact("m1", payload, m_harness.app(), "user_add"));
    // b differs from the artifact in description and in run state, so a roll-back shows which of
    // the two it takes from where.
    auto done = item("b", "B changed", TodoStatus::Completed);
    done.response = "sent";
    done.completed_at = "2026-03-02T09:00:00+00:00";
    write(data("m1") / "todos.json", todos::serialize_todo_list_pretty({done, item("c", "C")}).value());
    clear_events();
  }
};

TEST_F(TodoMirrorTest, WithoutAMeetingNothingIsTouched) {
  // No id counts as Mirrored and not as a failure, so the caller gets no failure message to show.
  EXPECT_EQ(mirror(std::nullopt), MirrorOutcome::Mirrored);
  EXPECT_TRUE(artifact_versions("m1").empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(TodoMirrorTest, TheSavedListBecomesTheNextVersion) {
  publish_then_diverge();
  EXPECT_EQ(mirror("m1"), MirrorOutcome::Mirrored);
  const auto versions = artifact_versions("m1");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[1].payload["todos"], todos_file("m1"));
  EXPECT_EQ(versions[1].metadata, (Json{{"source", "todo_removed"}}));
  EXPECT_EQ(payloads("artifact:updated").size(), 1u);
}

TEST_F(TodoMirrorTest, AnUnwritableArtifactRollsTheFileBackKeepingTheRunState) {
  // The round without an open meeting has to come first, since open() leaves m1 current for what
  // follows.
  for (const bool current : {false, true}) {
    SCOPED_TRACE(current);
    publish_then_diverge();
    if (current) open("m1");
    exhaust_artifact_versions("m1");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(mirror("m1"), MirrorOutcome::RolledBack);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[todos] TodoList artifact write failed for m1 (todo_removed); rolled back: true\n");
    EXPECT_EQ(file_ids("m1"), (std::vector<std::string>{"a", "b"}));
    // The result joins two sources: the ids and the description "B" come from the artifact, while
    // status, response and completedAt stay as the file had them. c, which only the file held, is
    // gone.
    const auto b = todos_file("m1")[1];
    EXPECT_EQ(b["description"], "B");
    EXPECT_EQ(b["status"], "completed");
    EXPECT_EQ(b["response"], "sent");
    EXPECT_EQ(b["completedAt"], "2026-03-02T09:00:00+00:00");
    const auto lists = payloads("todo:list");
    EXPECT_EQ(lists.size(), current ? 1u : 0u);
    if (current) {
      EXPECT_EQ(lists[0], todos_file("m1"));
      EXPECT_EQ(held_ids(), (std::vector<std::string>{"a", "b"}));
    }
  }
}

TEST_F(TodoMirrorTest, ThePreviousListGivesTheRunStateWhenGiven) {
  publish_then_diverge();
  exhaust_artifact_versions("m1");
  ::testing::internal::CaptureStdout();
  // The list passed in replaces the file as the source of the run state: a becomes skipped as
  // given, and b, which it lacks, ends up pending although the file said completed.
  EXPECT_EQ(mirror("m1", {item("a", "A", TodoStatus::Skipped)}), MirrorOutcome::RolledBack);
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_EQ(todos_file("m1")[0]["status"], "skipped");
  EXPECT_EQ(todos_file("m1")[1]["status"], "pending");
}

TEST_F(TodoMirrorTest, FailuresThatCannotBeRolledBack) {
  publish_then_diverge();
  const auto before = todos_text("m1");
  block_artifacts();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(mirror("m1"), MirrorOutcome::Failed);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[todos] TodoList artifact write failed for m1 (todo_removed); rolled back: false\n");
  EXPECT_EQ(todos_text("m1"), before);

  // The artifacts are still blocked here, yet the message is about reading: the file is read
  // before a write to the artifact is tried.
  write(data("m1") / "todos.json", "{");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(mirror("m1"), MirrorOutcome::Failed);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[todos] could not read session m1 to mirror it; the artifact may be stale\n");
  EXPECT_TRUE(events().empty());

  EXPECT_EQ(mirror_failure_message(MirrorOutcome::Mirrored), std::nullopt);
  EXPECT_EQ(mirror_failure_message(MirrorOutcome::Failed),
            "The change could not be saved, and undoing it also failed — reopen the session to see the saved list.");
}

}  // namespace
}  // namespace quorvil::todo_commands
