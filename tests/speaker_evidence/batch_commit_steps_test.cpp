// The small steps of a batch commit: a meeting without a summary document publishes nothing,
// and removing a failure record that is not there is silent.
#include "speaker_evidence/batch_commit_steps.h"

#include <gtest/gtest.h>

#include "support/meeting_fixture.h"

namespace quorvil::speaker_evidence {
namespace {

namespace fs = std::filesystem;

// Runs the commit's helpers on a meeting that the fixture lays out on disk. It first republishes
// the summary of a meeting that has only summary.md, then checks the paths and the removal of its
// batch files and the text of one error.
class BatchCommitStepsTest : public sessions::MeetingStoreTest {};

TEST_F(BatchCommitStepsTest, WithoutADocumentNothingIsPublished) {
  make_meeting("m1", storage::SessionState::Ready);
  // The same text is compared after the call, which shows that the file was left as it was.
  write(folder("m1") / "summary.md", "## Summary\n- Done.\n");
  const auto root = storage::StorageRoot::account(kUser, account_folder(kUser));
  auto outcome = republish_summary_after_speaker_commit(root, "m1", {}, {line("l1", "hello")});
  ASSERT_TRUE(outcome) << outcome.error().message();
  // A missing document is a successful outcome with its own type, not an error.
  EXPECT_TRUE(std::holds_alternative<NoSummaryDocument>(*outcome));
  EXPECT_FALSE(fs::exists(data("m1") / "summary_document.json"));
  EXPECT_FALSE(fs::exists(data("m1") / "notes.json"));
  EXPECT_EQ(read(folder("m1") / "summary.md"), "## Summary\n- Done.\n");

  EXPECT_EQ(batch_failures_path(root, "m1"), data("m1") / "batch_failures.json");
  EXPECT_EQ(batch_words_path(root, "m1"), data("m1") / "batch_words.json");
  // No file exists yet, so this call has nothing to delete, while the second one does.
  remove_file_ignoring_errors(batch_failures_path(root, "m1"));
  write(batch_failures_path(root, "m1"), "[]");
  remove_file_ignoring_errors(batch_failures_path(root, "m1"));
  EXPECT_FALSE(fs::exists(batch_failures_path(root, "m1")));
  EXPECT_EQ(speaker_revision_exhausted_error().message(), "Invalid path: Speaker revision exhausted");
}

}  // namespace
}  // namespace quorvil::speaker_evidence
