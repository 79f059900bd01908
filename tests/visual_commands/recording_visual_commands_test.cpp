// The recording bar's screen-context commands through the command bridge.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/control_lock.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::visual_commands {
namespace {

// Puts a prepared runtime for meeting "m1" into the managed state and reads its controls through
// the command harness. The main check holds the recording control lock, sees that the command is
// dispatched but unanswered, then releases the lock and reads the answer. A second meeting with a
// folder but no runtime, and a malformed id, cover the other answers.
class RecordingVisualCommandsTest : public ::testing::Test {
 protected:
  RecordingVisualCommandsTest() {
    m_env.set("XDG_DATA_HOME", (m_dir.path() / "xdg").string());
    storage::set_active_account_scope(1);
    const auto account = storage::resolve_sessions_root().path() / storage::account_scope_for_user(1);
    const auto folder = account / "m1" / "data" / "visual-context";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(account / "m2" / "data" / "visual-context");
    auto runtime = std::make_unique<ScreenContextRuntime>("m1", folder, std::make_shared<visual::LockedVisualSession>());
    // These values differ from the empty record, so an answer for the wrong meeting would show.
    runtime->ai_enabled = true;
    runtime->source = AutomaticSource{};
    runtime->manual_count = 2;
    // Set without the lock, because the state is not yet registered and no command can reach it.
    m_state->runtime = std::move(runtime);
    m_harness.states().manage(m_state);
  }
  ~RecordingVisualCommandsTest() override {
    // Commands may still need the account scope, so it is cleared only after they have ended.
    m_harness.await_tasks();
    storage::set_active_account_scope(std::nullopt);
  }

  quorvil::testing::TempDir m_dir;
  quorvil::testing::ScopedEnv m_env;
  std::shared_ptr<VisualContextState> m_state = std::make_shared<VisualContextState>();
  // Declared last and so destroyed first, while the state, the environment and the directory still
  // exist.
  quorvil::testing::CommandHarness m_harness;
};

TEST_F(RecordingVisualCommandsTest, TheControlsAreReadOnceNoTransitionRuns) {
  auto transition = host::recording_control_lock().try_lock();
  ASSERT_TRUE(transition);
  auto pending = m_harness.invoke("get_recording_visual_controls", core::Json{{"sessionId", "m1"}});
  ASSERT_TRUE(pending.dispatched());
  EXPECT_FALSE(pending.answered());
  // Must come before the wait, which could otherwise never finish.
  transition.reset();
  auto answer = pending.wait();
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_TRUE(answer->ok) << answer->error_text();
  EXPECT_EQ(answer->value.dump(),
            R"({"aiEnabled":true,"monitorId":null,"source":null,"automaticSource":true,"windowUnavailable":false,"manualCount":2})");

  auto other = m_harness.call("get_recording_visual_controls", {{"sessionId", "m2"}});
  ASSERT_TRUE(other && other->ok) << (other ? other->error_text() : other.error().message);
  // "m2" gets the defaults and not the values of the runtime in the slot.
  EXPECT_EQ(other->value["aiEnabled"], false);
  EXPECT_EQ(other->value["automaticSource"], false);
  auto refused = m_harness.call("get_recording_visual_controls", {{"sessionId", "../m1"}});
  // The bridge itself succeeds; the refusal is in the command's answer.
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->error_text(), "Invalid session ID");
}

}  // namespace
}  // namespace quorvil::visual_commands
