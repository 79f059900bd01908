// Which meeting a recording goes into: the prepared one, or a new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sessions/session_manager.h"
#include "storage/session_record.h"
#include "support/store_fixture.h"
#include "support/run_task.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using enum storage::SessionState;

using testing::run;

// The manager member is built before the constructor body sets the account scope. That works
// because the scope is looked up when a meeting is made, not when the manager is.
class RecordingStartManagerTest : public StoreTest {
 protected:
  RecordingStartManagerTest() { storage::set_active_account_scope(42); }
  std::size_t meetings() const {
    std::size_t n = 0;
    if (!fs::exists(account_folder(42))) return 0;
    // Counts directories alone, so a loose file in the account folder is not taken for a meeting.
    for (const auto& e : fs::directory_iterator(account_folder(42))) n += e.is_directory() ? 1 : 0;
    return n;
  }
  SessionManager manager{root()};
};

TEST_F(RecordingStartManagerTest, ThePreparedMeetingIsReusedWithOrWithoutAName) {
  auto prepared = run(manager.create_session_record("Prepared"));
  ASSERT_TRUE(prepared);
  // No name is given, so the prepared meeting keeps "Prepared" and just moves to Recording, in the
  // manager and in the stored record.
  auto started = run(manager.begin_session_recording(std::nullopt, false));
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_EQ(started->id, prepared->id);
  EXPECT_EQ(started->name, "Prepared");
  EXPECT_EQ(started->state, Recording);
  EXPECT_EQ(load_session_metadata(root(), prepared->id)->state, Recording);
  EXPECT_EQ(run(manager.current_session_state()), Recording);
  EXPECT_EQ(meetings(), 1u);

  // Back to prepared (a start whose capture failed), then started again with a name.
  auto idle = run(manager.return_to_prepared_meeting(prepared->id));
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->state, Idle);
  // The second argument marks the given name as provisional, which the stored record must show.
  auto renamed = run(manager.begin_session_recording("Board review", true));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->id, prepared->id);
  EXPECT_EQ(renamed->name, "Board review");
  EXPECT_TRUE(load_session_metadata(root(), prepared->id)->name_is_provisional);
  EXPECT_EQ(meetings(), 1u);
}

TEST_F(RecordingStartManagerTest, AMeetingWithContentOrAFinishedOneIsNotReused) {
  auto prepared = run(manager.create_session_record("Has notes"));
  ASSERT_TRUE(prepared);
  // A summary file is enough to count as content, even though the meeting is still Idle.
  std::ofstream(account_folder(42) / prepared->id / "summary.md") << "# Summary\nDone.\n";
  auto started = run(manager.begin_session_recording(std::nullopt, true));
  ASSERT_TRUE(started);
  EXPECT_NE(started->id, prepared->id);
  // The flag was passed as true but without a name, and then the new meeting's name is not marked
  // provisional.
  EXPECT_FALSE(load_session_metadata(root(), started->id)->name_is_provisional);
  EXPECT_EQ(run(manager.current_session_id()), started->id);
  EXPECT_EQ(meetings(), 2u);

  // While it records, another start is refused and changes nothing.
  auto second = run(manager.begin_session_recording("Other", false));
  // The refusal has to come before a folder is made or the current meeting switched, or the
  // running recording would lose its place.
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "State error: Invalid transition from Recording to Recording");
  EXPECT_EQ(run(manager.current_session_id()), started->id);
  EXPECT_EQ(meetings(), 2u);

  // Finish takes the run state to Processing, which allows a new start but not the reuse of that
  // meeting, so a third folder appears.
  ASSERT_TRUE(run(manager.change_run_state(RunStateChange::Finish)));
  auto after_finish = run(manager.begin_session_recording(std::nullopt, false));
  ASSERT_TRUE(after_finish);
  EXPECT_NE(after_finish->id, started->id);
  EXPECT_EQ(meetings(), 3u);
}

TEST_F(RecordingStartManagerTest, ANewMeetingThatCannotBeMadeLeavesTheRunStateAsItWas) {
  // Undoes the scope set by the fixture, so making the record fails. The run state must not be
  // left at Recording with no meeting behind it.
  storage::set_active_account_scope(std::nullopt);
  auto started = run(manager.begin_session_recording("x", false));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "Storage error: not signed in: no active account scope");
  EXPECT_EQ(run(manager.current_session_state()), Idle);
  EXPECT_EQ(run(manager.current_session_id()), std::nullopt);
}

}  // namespace
}  // namespace quorvil::sessions
