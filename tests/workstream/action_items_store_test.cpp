// The human-only action items file: the entries in the model's own form, and each refusal
// with its text.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/meeting_fixture.h"
#include "workstream/action_items_store.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using storage::SessionState;

class ActionItemsStoreTest : public sessions::MeetingStoreTest {};

TEST_F(ActionItemsStoreTest, TheEntriesAreWrittenInTheModelsForm) {
  make_meeting("m1", SessionState::Ready);
  // Without the data folder the write succeeds only if it creates the folder itself.
  fs::remove_all(data("m1"));
  LlmTodoEntry call;
  // Only four fields are set. The expected text shows what the others become: task type "general",
  // priority "medium", no target files and null notes.
  call.description = "Call the vendor";
  call.assignee = "Ada";
  call.action_category = "human_only";
  call.utterances = {"l5"};
  ASSERT_TRUE(write_all_action_items(root(), "m1", {call}));
  EXPECT_EQ(read(all_action_items_path(folder("m1"))),
            R"([{"description":"Call the vendor","task_type":"general","target_files":[],"priority":"medium",)"
            R"("assignee":"Ada","action_category":"human_only","notes":null,"utterances":["l5"]}])");
  // An empty list replaces the earlier entries with "[]" and does not delete the file.
  ASSERT_TRUE(write_all_action_items(root(), "m1", {}));
  EXPECT_EQ(read(all_action_items_path(folder("m1"))), "[]");
}

TEST_F(ActionItemsStoreTest, RefusalsSayWhy) {
  make_meeting("m1", SessionState::Ready);
  fs::remove_all(data("m1"));
  // A regular file under the folder's name makes creating the folder fail, so the message begins
  // with "create" and the folder's path. Only the beginning is compared because the rest is the
  // reason for the failure.
  write(data("m1"), "a file where the data folder belongs");
  auto blocked = write_all_action_items(root(), "m1", {});
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("create " + data("m1").string() + ": ")) << blocked.error().message;

  fs::remove(data("m1"));
  // Now the data folder exists, but a directory sits at the path of the file itself, so the
  // failure comes one step later and the message names the write.
  fs::create_directories(all_action_items_path(folder("m1")));
  auto occupied = write_all_action_items(root(), "m1", {});
  ASSERT_FALSE(occupied);
  EXPECT_TRUE(occupied.error().message.starts_with("write " + all_action_items_path(folder("m1")).string() + ": "))
      << occupied.error().message;

  // An id that climbs out of the store is refused with a fixed text that names no path.
  auto invalid = write_all_action_items(root(), "../m1", {});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message, "Invalid session ID");
}

}  // namespace
}  // namespace quorvil::workstream
