/*
 * Puts the account into each busy state in turn and checks what the busy check, the account switch
 * and the memory edit guard answer. The states come from the recording state, a chat flag, the
 * batch retry flag, the recording transition lock and a reader on the account switch lock. Locks
 * are held in inner blocks, so each is released before the next case begins. Coroutines run on the
 * global runtime under a time limit, which keeps a wait that never ends from hanging the test.
 */
#include <gtest/gtest.h>

#include "account_switch/busy_check.h"
#include "account_switch/sign_in_fixture.h"
#include "account_switch/switch_seams.h"
#include "host/batch_retry_flag.h"
#include "host/transition_lock.h"
#include "sessions/run_state.h"
#include "storage/account_switch_lock.h"

namespace quorvil::account_switch {
namespace {

using namespace std::chrono_literals;

// A chat registry whose answer is a flag read at each call, so a test can start and end a "turn"
// between two calls.
class RunningTurns : public ChatTurnRegistry {
 public:
  core::Task<bool> any_turn_running() override { co_return running; }
  bool running = false;
};

class BusyCheckTest : public SignInTest {
 protected:
  // Registered under the base type, while the fixture keeps its own pointer to the same object to
  // flip the flag.
  BusyCheckTest() { harness.states().manage<ChatTurnRegistry>(turns); }
  // The retry flag is reached through a free function and outlives the fixture, so it is cleared
  // even when a test stops early.
  ~BusyCheckTest() override { host::batch_retry_in_progress().store(false); }

  // Three outcomes stay apart: nullopt for an idle account, a reason for a busy one, and "no
  // answer" when the time limit passes.
  std::optional<std::string> busy() {
    return core::Runtime::global().block_on(account_busy_reason(harness.app()), 10s).value_or("no answer");
  }
  void change(sessions::RunStateChange step) {
    auto changed = core::Runtime::global().block_on(manager().change_run_state(step), 10s);
    ASSERT_TRUE(changed && *changed);
  }

  std::shared_ptr<RunningTurns> turns = std::make_shared<RunningTurns>();
};

TEST_F(BusyCheckTest, NamesWhatKeepsTheAccountFromChanging) {
  EXPECT_EQ(busy(), std::nullopt);
  host::batch_retry_in_progress().store(true);
  EXPECT_EQ(busy(), "busy:transcribing");
  turns->running = true;
  EXPECT_EQ(busy(), "busy:chat");  // a chat turn comes before a re-transcription
  change(sessions::RunStateChange::StartInNewMeeting);
  EXPECT_EQ(busy(), "busy:recording");  // recording comes first
  change(sessions::RunStateChange::Pause);
  // With the chat turn and the retry cleared, the paused recording alone still has to keep the
  // account busy.
  turns->running = false;
  host::batch_retry_in_progress().store(false);
  EXPECT_EQ(busy(), "busy:recording");
  change(sessions::RunStateChange::Finish);
  EXPECT_EQ(busy(), "busy:recording");  // processing
}

TEST_F(BusyCheckTest, TheSwitchRefusesAndChangesNothing) {
  // Account 3 has to survive every refused switch to account 4 below.
  storage::set_active_account_scope(3);
  ActivationOptions options;
  options.prewarm = false;
  options.storage_roots = std::vector<std::filesystem::path>{};
  // The outer value() fails on a timeout; what is returned is the switch's own result, which the
  // cases inspect.
  auto activate = [&](std::optional<std::int64_t> target) {
    return core::Runtime::global().block_on(activate_account(target, harness.app(), true, options), 10s).value();
  };
  {
    auto reader = core::Runtime::global().block_on(storage::acquire_account_switch_read_guard(), 5s);
    ASSERT_TRUE(reader);
    // No chat turn is running here: a reader on the account lock is by itself reported as chat.
    EXPECT_EQ(activate(4).error().message, "busy:chat");
    EXPECT_FALSE(storage::try_acquire_account_switch_write_guard());
  }
  {
    // The transition lock alone counts as recording, without any change of the run state.
    auto transition = host::recording_transition_lock().try_acquire();
    ASSERT_TRUE(transition);
    EXPECT_EQ(activate(4).error().message, "busy:recording");
  }
  turns->running = true;
  EXPECT_EQ(activate(4).error().message, "busy:chat");
  turns->running = false;
  EXPECT_EQ(storage::active_account_scope(), 3);
  EXPECT_TRUE(payloads("auth:changed").empty());
  // The preflight never leaves the write side held.
  turns->running = true;
  EXPECT_EQ(core::Runtime::global().block_on(check_account_switch_allowed(harness.app()), 10s).value(), "busy:chat");
  // The guard taken here is a temporary, dropped at the end of the statement, so the activations
  // below find the lock free.
  EXPECT_TRUE(storage::try_acquire_account_switch_write_guard());
  turns->running = false;
  // The target already active: success, nothing emitted.
  EXPECT_TRUE(activate(3));
  EXPECT_TRUE(payloads("calendar:account-changing").empty());
  // To nobody: announced with a null user.
  EXPECT_TRUE(activate(std::nullopt));
  EXPECT_EQ(payloads("auth:changed").back(), (core::Json{{"userId", nullptr}}));
  EXPECT_EQ(storage::active_account_scope(), std::nullopt);
}

// The memory edit's guard: refused at once while the account is busy or a transition runs,
// after its one-second wait while account-scoped work holds the lock, and once granted it
// keeps a switch and a recording transition out until it is dropped.
TEST_F(BusyCheckTest, TheMemoryEditWaitsOneSecondForTheWriteSide) {
  auto edit = [&] { return core::Runtime::global().block_on(acquire_memory_edit_guard(harness.app()), 10s).value(); };
  {
    auto reader = core::Runtime::global().block_on(storage::acquire_account_switch_read_guard(), 5s);
    ASSERT_TRUE(reader);
    const auto start = std::chrono::steady_clock::now();
    auto refused = edit();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "memory:meeting_busy");
    // Only the lower bound is checked here; the upper one is the ten-second limit inside edit().
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    // The reader's work goes on: the given-up wait left nothing queued.
    EXPECT_TRUE(core::Runtime::global().block_on(storage::acquire_account_switch_read_guard(), 5s));
  }
  {
    auto transition = host::recording_transition_lock().try_acquire();
    ASSERT_TRUE(transition);
    EXPECT_EQ(edit().error().message, "memory:meeting_busy");
  }
  turns->running = true;
  // A chat turn gives the same text as a transition, whereas the switch tells the two apart.
  EXPECT_EQ(edit().error().message, "memory:meeting_busy");
  turns->running = false;
  {
    auto held = edit();
    ASSERT_TRUE(held) << held.error().message;
    EXPECT_FALSE(storage::try_acquire_account_switch_write_guard());
    EXPECT_FALSE(host::recording_transition_lock().try_acquire());
    ActivationOptions options;
    options.prewarm = false;
    options.storage_roots = std::vector<std::filesystem::path>{};
    auto switched = core::Runtime::global().block_on(activate_account(4, harness.app(), true, options), 10s);
    ASSERT_TRUE(switched);
    // The edit holds both locks. A transition alone would answer "busy:recording", so this text
    // comes from the account lock, as with the reader in the switch test.
    EXPECT_EQ(switched->error().message, "busy:chat");
  }
  // Leaving the block dropped the edit's guard, and both locks must be free again.
  EXPECT_TRUE(storage::try_acquire_account_switch_write_guard());
  EXPECT_TRUE(host::recording_transition_lock().try_acquire());
}

}  // namespace
}  // namespace quorvil::account_switch
