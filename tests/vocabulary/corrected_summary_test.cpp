// Writing a summary text without a summary document: corrected with the meeting's notes, the
// stored document removed in the same publication.
#include "vocabulary/corrected_summary.h"

#include <gtest/gtest.h>

#include "support/meeting_fixture.h"

namespace quorvil::vocabulary {
namespace {

namespace fs = std::filesystem;
using sessions::MeetingStoreTest;
using storage::SessionState;

// Runs write_corrected_summary on meetings laid out on disk and reads the resulting files back.
// The function takes the raw summary text, applies the meeting's stored notes to it, writes
// summary.md and removes summary_document.json. When the meeting has no session record it must
// fail and leave both files as they were.
class CorrectedSummaryTest : public MeetingStoreTest {};

TEST_F(CorrectedSummaryTest, PublishesTheCorrectedTextAndDropsTheDocument) {
  make_meeting("m1", SessionState::Ready);
  write(data("m1") / "summary_document.json", "{}");
  write(data("m1") / "correction_notes.json", R"([{"original":"acme","corrected":"Acme","reason":"model"}])");
  write(data("m1") / "user_correction_notes.json", R"([{"original":"Jon","corrected":"John","reason":"r"}])");
  // Both note files apply: the model's turns acme into Acme, the user's turns Jon into John.
  // Jonathan stays because a note matches whole words only.
  ASSERT_TRUE(write_corrected_summary(root(), "m1", "- Jon met acme; Jonathan stays.\n"));
  EXPECT_EQ(read(folder("m1") / "summary.md"), "- John met Acme; Jonathan stays.\n");
  EXPECT_FALSE(fs::exists(data("m1") / "summary_document.json"));
}

TEST_F(CorrectedSummaryTest, UnreadableNotesLeaveTheTextAsItIs) {
  make_meeting("m1", SessionState::Ready);
  write(data("m1") / "user_correction_notes.json", "not json");
  // Notes that cannot be parsed count as none, so the write succeeds.
  ASSERT_TRUE(write_corrected_summary(root(), "m1", "Jon"));
  EXPECT_EQ(read(folder("m1") / "summary.md"), "Jon");
}

TEST_F(CorrectedSummaryTest, AMeetingWithoutItsRecordIsNotWritten) {
  fs::create_directories(data("m1"));
  write(data("m1") / "summary_document.json", "{}");
  auto written = write_corrected_summary(root(), "m1", "text");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), storage::SessionStorageError::Kind::Io);
  EXPECT_FALSE(fs::exists(folder("m1") / "summary.md"));
  // The old document must outlive a refused write, or the meeting would be left with neither
  // summary.
  EXPECT_TRUE(fs::exists(data("m1") / "summary_document.json"));
}

}  // namespace
}  // namespace quorvil::vocabulary
