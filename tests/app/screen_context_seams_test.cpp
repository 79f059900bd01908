// The screen context as the program registers it: an account switch stops the recording's
// running screen context before the storage scope changes, and the live transcription finds
// its way in.
#include "app/screen_context_seams.h"

#include <gtest/gtest.h>

#include "account_switch/account_activation.h"
#include "live_transcription/screen_speech.h"
#include "storage/account_scope.h"
#include "support/recording_app.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::app {
namespace {

using namespace std::chrono_literals;

// Each test starts with the screen context already registered on the harness's app, since the
// constructor runs after the base fixture's members exist.
class ScreenContextSeamsTest : public recording::RecordingTest {
 protected:
  ScreenContextSeamsTest() { register_screen_context(harness.app()); }
  visual_commands::VisualContextState& state() { return harness.states().state<visual_commands::VisualContextState>(); }
};

TEST_F(ScreenContextSeamsTest, AnAccountSwitchStopsTheRunningScreenContext) {
  // Starting in scope 3 makes the activation of account 4 below a real change of account.
  storage::set_active_account_scope(3);
  auto session = std::make_shared<visual::LockedVisualSession>();
  session->session = visual::new_visual_capture_session(dir() / "visual-context");
  {
    // The guard lives only in this block, so the lock is free again before the switch clears the
    // runtime.
    core::PoisonableMutex::Guard slot(state().lock);
    state().runtime = std::make_unique<visual_commands::ScreenContextRuntime>("m1", dir() / "visual-context", session);
  }
  auto speech = harness.states().try_state<live_transcription::ScreenSpeechContext>();
  ASSERT_TRUE(speech);
  // Speech must be open for the meeting first, or the closed answer after the switch would prove
  // nothing.
  EXPECT_TRUE(speech->open_for("m1"));

  account_switch::ActivationOptions options;
  options.prewarm = false;
  options.storage_roots = std::vector<std::filesystem::path>{};
  auto switched = core::Runtime::global().block_on(account_switch::activate_account(4, harness.app(), true, options), 10s);
  // The outer result is empty when the 10 s run out; the inner one is the switch's own outcome.
  ASSERT_TRUE(switched && *switched);

  EXPECT_FALSE(state().runtime);
  // The test holds its own pointer to the session, so these flags can still be read after the
  // runtime is gone.
  EXPECT_TRUE(session->session.stopped);
  EXPECT_FALSE(session->session.accepting);
  EXPECT_FALSE(speech->open_for("m1"));
}

}  // namespace
}  // namespace quorvil::app
