// A hand-off that takes screenshots along is refused while the screenshot storage lock is
// poisoned (a holder ended abnormally); one without screenshots goes on. The poison lasts for
// the process, so it is set in a child of the test that ends with the verdict.
#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>

#include "handoff/handoff_meeting.h"
#include "handoff/handoff_preparation.h"
#include "storage/account_scope.h"
#include "visual/visual_store.h"

namespace quorvil::handoff {
namespace {

class HandoffPoisonedScreenshotsTest : public HandoffMeetingTest {
 protected:
  void SetUp() override {
    storage::set_active_account_scope(7);
    root = storage::StorageRoot::account(7, sessions.path() / storage::account_scope_for_user(7));
    meeting.todos = {sharing_commands::todo_item("t1")};
    seed(meeting);
  }
  void TearDown() override { storage::set_active_account_scope(std::nullopt); }
  storage::StorageRoot sessions = storage::StorageRoot::active_account(m_dir.path() / "sessions");
  sharing_commands::ShareableMeeting meeting;
};

// The first failure's text, or "previewed" when the preview went through.
std::string outcome(const core::Result<core::Json>& answer) { return answer ? "previewed" : answer.error().message; }

TEST_F(HandoffPoisonedScreenshotsTest, ScreenshotsAreRefusedWhileTheirStorageLockIsPoisoned) {
  auto with_screenshots = selection({"t1"});
  with_screenshots.include_screenshots = true;
  ASSERT_EQ(outcome(preview_handoff(sessions, with_screenshots)), "previewed");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        try {
          core::PoisonableMutex::Guard held(visual::visual_storage_lock());
          throw std::runtime_error("a screenshot writer failed");
        } catch (const std::runtime_error&) {
        }
        const auto preview = preview_handoff(sessions, with_screenshots);
        const auto prepared = prepare_handoff(sessions, with_screenshots, "token", core::now_utc());
        const auto without = preview_handoff(sessions, selection({"t1"}));
        std::cerr << outcome(preview) << ";" << (prepared ? "prepared" : prepared.error().message) << ";"
                  << outcome(without) << "\n";
        // The child ends here, before its test's folder would go with the test.
        std::error_code ec;
        std::filesystem::remove_all(m_dir.path(), ec);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "Screenshot storage unavailable;Screenshot storage unavailable;previewed");
}

}  // namespace
}  // namespace quorvil::handoff
