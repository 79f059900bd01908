// One turn over several to-dos of one file: the list the agent gets, which markers count for
// the batch and when, the to-dos still unreported, and the failure texts.
#include "todo_commands/todo_batch_texts.h"

#include <gtest/gtest.h>

namespace quorvil::todo_commands {
namespace {

// Sets just the two fields the list texts show; the rest keep their defaults.
todos::IpcTodoItem batch_text_todo(std::string id, std::string description) {
  todos::IpcTodoItem item;
  item.id = std::move(id);
  item.description = std::move(description);
  return item;
}

// The last two fields stay empty, so markers compare equal exactly when id and status match.
agent::TodoProgressUpdate batch_marker(std::string id, std::string status = "completed") {
  return agent::TodoProgressUpdate{std::move(id), std::move(status), std::nullopt, std::nullopt};
}

TEST(TodoBatchTexts, ListsAndMessages) {
  const std::vector<todos::IpcTodoItem> batch = {batch_text_todo("t1", "Fix the title"),
                                                 batch_text_todo("t2", "Add a total")};
  EXPECT_EQ(format_todo_list_with_ids(batch), "1. [todo_id: t1] Fix the title\n2. [todo_id: t2] Add a total");
  EXPECT_EQ(format_todo_list_with_ids({}), "");
  // An empty repair list gives a sentence, where the plain list above gives empty text.
  EXPECT_EQ(repair_todo_list({}), kEveryTaskReported);
  // Numbers count within the list given: t2 was second in the batch and is first here. The id, not
  // the number, identifies the to-do.
  EXPECT_EQ(repair_todo_list({batch[1]}), "1. [todo_id: t2] Add a total");

  // The name is what follows the last slash of either kind, so a Windows path is shortened on
  // every platform; a bare name stays whole.
  const std::vector<std::pair<std::string, std::string>> targets = {
      {"/m/output/report.txt", "report.txt"},
      {"C:\\docs\\report.txt", "report.txt"},
      {"report.txt", "report.txt"},
  };
  for (const auto& [target, name] : targets) {
    EXPECT_EQ(unchanged_target_message(target), name + " was not modified \u2014 the edit did not reach the file.");
  }

  // Only a text that is "Run cancelled" once trimmed gets the prefix, and its own spaces are kept
  // behind it. Longer texts pass through unchanged.
  const std::vector<std::pair<std::string, std::string>> run_texts = {
      {"Run cancelled", "Agent run failed: Run cancelled"},
      {" Run cancelled ", "Agent run failed:  Run cancelled "},
      {"Run cancelled by model", "Run cancelled by model"},
      {"Opencode execution failed: timeout", "Opencode execution failed: timeout"},
  };
  for (const auto& [text, result] : run_texts) EXPECT_EQ(normalize_agent_run_error(text), result) << text;
}

// Streamed markers arrive first and the reply's come after them; both go into one collection,
// which then tells which to-dos are still unreported.
TEST(TodoBatchTexts, MarkersCountOnlyForTheBatchAndOncePerReply) {
  BatchMarkers markers({"t1", "t2", "t3"});
  EXPECT_TRUE(markers.accept_streamed(batch_marker("t1")));
  EXPECT_FALSE(markers.accept_streamed(batch_marker("other")));

  // The reply repeats t1's streamed marker, names an id outside the batch and reports t2 twice.
  auto late = markers.accept_reply(
      {batch_marker("t1"), batch_marker("outside"), batch_marker("t2", "failed"), batch_marker("t2")});
  // t1 is dropped because it was streamed, "outside" because it is not in the batch. Both t2
  // markers stay: repeats are judged against what was collected before this reply, not within it.
  ASSERT_EQ(late.size(), 2u);
  EXPECT_EQ(late[0], batch_marker("t2", "failed"));
  EXPECT_EQ(late[1], batch_marker("t2"));
  // The streamed t1 and the two for t2.
  EXPECT_EQ(markers.collected().size(), 3u);

  // A later reply (the corrective turn's) adds nothing for ids already reported.
  EXPECT_TRUE(markers.accept_reply({batch_marker("t2")}).empty());

  const std::vector<todos::IpcTodoItem> batch = {batch_text_todo("t1", "a"), batch_text_todo("t2", "b"),
                                                 batch_text_todo("t3", "c")};
  // Any marker counts as a report, whatever its status, so t2 is not listed and t3 is the one
  // left.
  auto unreported = unreported_batch_todos(batch, markers);
  ASSERT_EQ(unreported.size(), 1u);
  EXPECT_EQ(unreported[0].id, "t3");

  // The status must be exactly "completed"; a capital letter or a near synonym does not count as
  // done.
  for (const auto& [status, completed] : std::vector<std::pair<std::string, bool>>{
           {"completed", true}, {"Completed", false}, {"failed", false}, {"done", false}}) {
    EXPECT_EQ(marker_completed(batch_marker("t1", status)), completed) << status;
  }
}

}  // namespace
}  // namespace quorvil::todo_commands
