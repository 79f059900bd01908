/*
 * Drives the recording watchdog with a clock the tests set by hand, and checks when it warns of
 * silence, when it pauses and what closes a warning. The fixture arms the watchdog, and turns then
 * get the generation from that arming plus an environment whose callbacks read and count fixture
 * fields. A turn returns true while the watch goes on and false once it is over. Warnings are
 * observed as shell events: an object opens one, a null closes it. The last test instead passes
 * explicit instants to the pipeline's activity function.
 */
#include "recording/recording_watchdog.h"

#include <gtest/gtest.h>

#include <mutex>

#include "capture/audio_pipeline.h"
#include "host/transition_lock.h"
#include "shell/headless/headless_shell.h"
#include "support/log_capture.h"
#include "support/run_task.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;

using testing::run;

class FakeClock : public WatchdogClock {
 public:
  WatchInstant now() const override { return base + offset; }
  std::uint64_t unix_millis_now() const override {
    // Both clocks move by the same offset, so an offset of 540 s reads as 1,800,000,540,000 here
    // and as base + 540 s in now(). This lets a deadline in Unix milliseconds be compared exactly.
    return kUnixBase + static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(offset).count());
  }
  static constexpr std::uint64_t kUnixBase = 1'800'000'000'000;
  WatchInstant base = std::chrono::steady_clock::now();
  std::chrono::milliseconds offset{0};
};

class RecordingWatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.set_event_observer([this](const shell::EmittedEvent& e) {
      // The same mutex guards the list here and in seen(), which returns a copy so that a test can
      // index it after the lock is released.
      std::lock_guard lock(mutex);
      if (e.event == kInactivityWarningEvent) warnings.push_back(e.payload);
    });
    // There is no state registry in this handle; tests that read the warning through managed state
    // build their own handle with one.
    env.app = host::AppHandle{&shell, nullptr};
    env.clock = clock;
    // The environment points at the fixture's own lock, so a test that acquires it stands in for a
    // transition in progress.
    env.transition_lock = &lock;
    env.still_recording = [this](std::string id) -> core::Task<bool> { return answer(id == "m1" && recording); };
    env.pause_recording = [this]() -> core::Task<bool> {
      // Counted before the result is known, so a failed attempt counts as well.
      ++pauses;
      return answer(pause_succeeds);
    };
    // The generation ties later turns to this arming; a test that arms again must store the new
    // value or its turns end at once.
    generation = watchdog->arm_state("m1", clock->now(), env.app);
  }
  // The callbacks evaluate their value when called and pass it here by value, so the coroutine
  // frame holds its own copy and needs no lambda captures.
  static core::Task<bool> answer(bool value) { co_return value; }

  // Moves the clock to `at` after the arming and runs one turn.
  bool turn_at(std::chrono::seconds at) {
    clock->offset = at;
    return run(watchdog->run_turn(generation, env));
  }
  std::vector<core::Json> seen() {
    std::lock_guard lock(mutex);
    return warnings;
  }

  shell::HeadlessShell shell;
  std::mutex mutex;
  std::vector<core::Json> warnings;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<RecordingWatchdog> watchdog = std::make_shared<RecordingWatchdog>();
  host::TransitionLock lock;
  WatchdogEnvironment env;
  std::uint64_t generation = 0;
  bool recording = true;
  bool pause_succeeds = true;
  int pauses = 0;
};

TEST_F(RecordingWatchdogTest, SilenceWarnsAtTheFirstLimitAndPausesAtTheSecond) {
  // Created before the turns so that it is in place when the pause writes its log line.
  testing::LogCapture logs;
  EXPECT_TRUE(turn_at(539s));
  EXPECT_TRUE(seen().empty());
  EXPECT_TRUE(turn_at(540s));
  ASSERT_EQ(seen().size(), 1u);
  // The deadline is 600 s after the arming, not after the warning: 1,800,000,000,000 + 600,000,
  // although the warning itself came at 540 s.
  EXPECT_EQ(seen()[0].dump(), R"({"sessionId":"m1","deadlineMs":)" + std::to_string(FakeClock::kUnixBase + 600'000) + "}");
  auto open = watchdog->open_warning();
  ASSERT_TRUE(open);
  EXPECT_EQ(inactivity_warning_json(*open), seen()[0]);
  EXPECT_TRUE(turn_at(599s));
  EXPECT_EQ(pauses, 0);
  EXPECT_FALSE(turn_at(600s));  // paused: the task ends
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(logs.count("Automatically pausing recording after inactivity (incognito=false)"), 1u);
  // The pause sends no closing null; the warning from 540 s is still the sole event.
  EXPECT_EQ(seen().size(), 1u);
}

TEST_F(RecordingWatchdogTest, AWarningNeverGivesLessThanAMinute) {
  // Activity that the pipeline reports late (already 580 s old) still leaves 60 s.
  env.pipeline_activity = [this] { return std::optional(clock->base - 40s); };
  // A fresh watchdog replaces the one SetUp armed, and its generation replaces the stored one,
  // because turn_at uses both.
  watchdog = std::make_shared<RecordingWatchdog>();
  generation = watchdog->arm_state("m1", clock->base - 40s, env.app);
  EXPECT_TRUE(turn_at(540s));
  auto open = watchdog->open_warning();
  ASSERT_TRUE(open);
  // At 540 s the silence is already 580 s long, so a plain 600 s limit would fall at base + 560 s,
  // 20 s away. The deadline is moved to base + 600 s, a full minute after the warning.
  EXPECT_EQ(open->deadline_ms, FakeClock::kUnixBase + 600'000);
}

TEST_F(RecordingWatchdogTest, SpeechAfterTheWarningClosesItAndTheCountRestarts) {
  EXPECT_TRUE(turn_at(545s));
  ASSERT_TRUE(watchdog->open_warning());
  // The activity is noted at 550 s, but the closing null is expected after the turn at 551 s. The
  // next warning is then due at 550 + 540 = 1090 s.
  watchdog->note_activity(clock->base + 550s);
  EXPECT_TRUE(turn_at(551s));
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_TRUE(seen()[1].is_null());
  EXPECT_FALSE(watchdog->open_warning());
  EXPECT_TRUE(turn_at(1089s));  // 539 s after the speech
  EXPECT_EQ(seen().size(), 2u);
  EXPECT_TRUE(turn_at(1090s));
  EXPECT_EQ(seen().size(), 3u);
  EXPECT_EQ(pauses, 0);
}

TEST_F(RecordingWatchdogTest, APauseWaitsATurnWhileATransitionHoldsTheLock) {
  EXPECT_TRUE(turn_at(540s));
  {
    auto held = lock.try_acquire();
    ASSERT_TRUE(held);
    // The pause is due, yet the turn returns true without calling the callback, so the watch
    // survives to try again once the guard leaves this scope.
    EXPECT_TRUE(turn_at(600s));
    EXPECT_EQ(pauses, 0);
  }
  // A failed pause leaves the recording running; the next turn tries again.
  pause_succeeds = false;
  EXPECT_TRUE(turn_at(601s));
  EXPECT_EQ(pauses, 1);
  pause_succeeds = true;
  EXPECT_FALSE(turn_at(602s));
  EXPECT_EQ(pauses, 2);
  // The turn that paused must give the lock back, or later transitions would be refused.
  EXPECT_FALSE(lock.is_held());
}

TEST_F(RecordingWatchdogTest, NoPauseUnlessTheWatchedMeetingStillRecords) {
  EXPECT_TRUE(turn_at(540s));
  // The callback now answers false for m1, so the turn past the limit must not pause, though the
  // watch goes on.
  recording = false;
  EXPECT_TRUE(turn_at(600s));
  EXPECT_EQ(pauses, 0);
}

TEST_F(RecordingWatchdogTest, ATaskOfAnEarlierArmingEndsWithoutActing) {
  const auto old = generation;
  generation = watchdog->arm_state("m1", clock->now(), env.app);
  // Well past both limits, so silence alone would cause a warning or a pause; the outdated
  // generation is what stops the turn.
  clock->offset = 700s;
  EXPECT_FALSE(run(watchdog->run_turn(old, env)));
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(pauses, 0);
}

TEST_F(RecordingWatchdogTest, KeepingTheRecordingAnswersOnlyTheOpenWarning) {
  EXPECT_TRUE(turn_at(540s));
  // Copied up front, because an accepted answer closes the warning and the later rows still need
  // its deadline.
  const auto open = *watchdog->open_warning();

  struct Case {
    std::string session;
    std::uint64_t deadline;
    bool hold_lock;
    std::string error;  // empty: accepted
  };
  // The order matters. The refusal under the lock must leave the warning open, since the fourth
  // row repeats the same session and deadline and is accepted; the fifth repeats them again and
  // finds nothing to answer.
  const std::vector<Case> cases = {
      {"m1", open.deadline_ms, true, std::string(host::kTransitionInProgress)},
      {"m2", open.deadline_ms, false, std::string(kWarningNoLongerActive)},
      {"m1", open.deadline_ms - 1000, false, std::string(kWarningNoLongerActive)},
      {"m1", open.deadline_ms, false, ""},
      {"m1", open.deadline_ms, false, std::string(kWarningNoLongerActive)},  // already answered
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that the lock is released before the next row runs.
    std::optional<host::TransitionLock::Guard> held;
    if (c.hold_lock) held = lock.try_acquire();
    auto answer = run(watchdog->keep_recording(c.session, c.deadline, env));
    if (c.error.empty()) {
      EXPECT_TRUE(answer) << answer.error().message;
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message, c.error);
    }
  }
  EXPECT_FALSE(watchdog->open_warning());
  // The answer counts as activity at 540 s, so the turn at 600 s sees 60 s of silence and does not
  // pause.
  EXPECT_EQ(watchdog->last_activity(), clock->now());
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_TRUE(seen()[1].is_null());
  // The measure restarted from the answer.
  EXPECT_TRUE(turn_at(600s));
  EXPECT_EQ(pauses, 0);
}

TEST_F(RecordingWatchdogTest, TheTranscriptGuardWithdrawsTheWarning) {
  EXPECT_TRUE(turn_at(540s));
  {
    // The flag is changed under the guard's mutex, and the block releases it before the watchdog
    // is asked again.
    std::lock_guard guard(watchdog->guard()->mutex);
    watchdog->guard()->open_warning = false;
  }
  EXPECT_FALSE(watchdog->open_warning());
  host::StateRegistry states;
  states.manage(watchdog);
  EXPECT_TRUE(get_recording_inactivity_warning(host::AppHandle{&shell, &states}).is_null());
}

// A new live line after the warning closes it at once: the pages are told (null), and the
// watchdog's next turn, a second after the line (the guard notes speech on the real clock,
// where the turn's clock starts), neither warns again nor has anything left to close.
TEST_F(RecordingWatchdogTest, ANewLiveLineAfterTheWarningClosesItOnTheScreen) {
  EXPECT_TRUE(turn_at(540s));
  ASSERT_EQ(seen().size(), 1u);
  // No turn runs between this call and the checks, so the null event has to come from the guard
  // itself.
  EXPECT_TRUE(live_transcription::guard_transcript_line(*watchdog->guard(), "m1", 1, "We are back now.", true));
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_TRUE(seen()[1].is_null());
  EXPECT_FALSE(watchdog->open_warning());
  EXPECT_TRUE(turn_at(1s));
  EXPECT_EQ(seen().size(), 2u);
  EXPECT_FALSE(watchdog->open_warning());
}

TEST_F(RecordingWatchdogTest, ThePendingWarningIsReadThroughTheManagedState) {
  host::StateRegistry states;
  const host::AppHandle app{&shell, &states};
  // With no watchdog managed yet, the reader answers null rather than failing.
  EXPECT_TRUE(get_recording_inactivity_warning(app).is_null());
  states.manage(watchdog);
  EXPECT_TRUE(turn_at(540s));
  EXPECT_EQ(get_recording_inactivity_warning(app), inactivity_warning_json(*watchdog->open_warning()));
}

TEST(PipelineAudioActivityTest, NoiseCountsOnlyWhileLiveTranscriptionIsNotDelivering) {
  const auto now = std::chrono::steady_clock::now();
  capture::AudioPipelineHandle handle;
  handle.last_audible->set(now - 2s);
  EXPECT_EQ(pipeline_audio_activity(handle, now), now - 2s);
  handle.live_active->store(true);
  handle.last_live_update->set(now - 29s);
  // The long sleep keeps the consumer unfinished, which together with a recent update makes live
  // transcription count as delivering.
  handle.consumer = core::JoinHandle<>::spawn([]() -> core::Task<void> { co_await core::sleep_for(1h); }());
  EXPECT_EQ(pipeline_audio_activity(handle, now), std::nullopt);
  // The limit is inclusive: an update 29 s old still suppresses the noise, one 30 s old no longer
  // does.
  handle.last_live_update->set(now - 30s);
  EXPECT_EQ(pipeline_audio_activity(handle, now), now - 2s);
  // A fresh update rules out staleness as the cause, so the result below depends on the consumer
  // having ended.
  handle.last_live_update->set(now - 1s);
  handle.consumer.abort();
  // Aborting only requests the end; the wait makes sure the task has finished before the handle is
  // read.
  ASSERT_TRUE(run(handle.consumer.wait_for(5s)));
  EXPECT_EQ(pipeline_audio_activity(handle, now), now - 2s);
}

}  // namespace
}  // namespace quorvil::recording
