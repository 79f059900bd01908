// The activity meter of a recording through the screen recorder, over a scripted recorder
// record and a scripted clock, with its tick shortened.
#include "recording/recorder_activity_meter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "recorder_sidecar/recorder_state.h"
#include "shell/headless/headless_shell.h"
#include "support/fake_recorder.h"
#include "support/run_task.h"
#include "support/wait.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;

// Offsets the real steady clock, so a watchdog armed a moment ago already looks ten minutes silent
// and no test has to sleep.
class TenMinutesOn : public WatchdogClock {
 public:
  WatchInstant now() const override { return std::chrono::steady_clock::now() + 10min; }
};

// The count covers the threads found by that name, so a test compares it with a count taken
// beforehand instead of with a fixed number.
std::size_t meter_threads() { return testing::threads_named(kActivityMeterThread); }

class RecorderActivityMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only a warning event with a null payload counts as a close; one that carries a payload is
    // ignored. The counter is atomic because the meter runs on a thread of its own.
    shell.set_event_observer([this](const shell::EmittedEvent& e) {
      if (e.event == kInactivityWarningEvent && e.payload.is_null()) ++closed;
    });
    meter.app = host::AppHandle{&shell, nullptr};
    meter.watchdog = watchdog;
    meter.tick = 5ms;
    // Each reading of the clock is a new instant, a millisecond on.
    meter.now = [this] { return base + std::chrono::milliseconds(++readings); };
    // Armed at base, last_activity() stays equal to base until something moves it, which the
    // realtime and re-arming tests rely on. The generation ties the meter and run_turn to this
    // arming.
    generation = watchdog->arm_state("m1", base, meter.app);
  }
  void TearDown() override {
    // The record is reached through a global accessor, so it is put back to a stopped batch state
    // for whichever test comes next.
    set_record(false, settings::CloudSttMode::Batch);
    WatchdogEnvironment env;
    // Disarming has to come before the join: the meter loop ends on it, and joining first would
    // wait forever.
    watchdog->disarm(env);
    if (thread.joinable()) thread.join();
  }
  // The three fields change under the manager's lock, so a reader that takes it sees them
  // together. Leaving out the last argument clears an earlier transcript time.
  void set_record(bool recording, settings::CloudSttMode mode,
                  std::optional<WatchInstant> last = std::nullopt) {
    auto manager = recorder_sidecar::audio_manager();
    std::lock_guard lock(manager->mutex);
    manager->state.recording = recording;
    manager->state.cloud_stt_mode = mode;
    manager->state.last_transcript_at = last;
  }
  void run_meter() {
    thread = std::thread([this] { run_recorder_activity_meter(meter, generation); });
  }
  // A warning as the watchdog opens it after ten silent minutes.
  void open_warning() {
    WatchdogEnvironment env;
    env.clock = std::make_shared<TenMinutesOn>();
    // A failed ASSERT here returns from this helper only; the calling test carries on.
    ASSERT_TRUE(testing::run(watchdog->run_turn(generation, env)));
    ASSERT_TRUE(watchdog->open_warning());
  }

  shell::HeadlessShell shell;
  std::atomic<int> closed{0};
  // Drives the scripted clock and also shows how often the meter has read it.
  std::atomic<int> readings{0};
  std::shared_ptr<RecordingWatchdog> watchdog = std::make_shared<RecordingWatchdog>();
  WatchInstant base = std::chrono::steady_clock::now();
  ActivityMeter meter;
  std::uint64_t generation = 0;
  std::thread thread;
};

TEST_F(RecorderActivityMeterTest, WhatTheRecorderRecordSaysOfActivity) {
  // One instant serves the whole table, so the ages are exact: 29.9 s is still recent and 31 s is
  // not, however slowly the cases run.
  const auto now = std::chrono::steady_clock::now();
  struct Case {
    const char* name;
    bool recording;
    settings::CloudSttMode mode;
    std::optional<WatchInstant> last;
    bool active;
  };
  const Case cases[] = {
      {"batch", true, settings::CloudSttMode::Batch, std::nullopt, true},
      {"batch with a realtime line", true, settings::CloudSttMode::Batch, now, true},
      {"realtime", true, settings::CloudSttMode::Realtime, std::nullopt, false},
      {"both, no realtime line yet", true, settings::CloudSttMode::RealtimeBatch, std::nullopt, true},
      {"both, a line 10 s ago", true, settings::CloudSttMode::RealtimeBatch, now - 10s, false},
      {"both, a line 29.9 s ago", true, settings::CloudSttMode::RealtimeBatch, now - 29900ms, false},
      {"both, a line 31 s ago", true, settings::CloudSttMode::RealtimeBatch, now - 31s, true},
      {"both, a line in the future", true, settings::CloudSttMode::RealtimeBatch, now + 1s, false},
      {"stopped", false, settings::CloudSttMode::Batch, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_record(c.recording, c.mode, c.last);
    EXPECT_EQ(recorder_recording_active(now), c.active);
  }
}

TEST_F(RecorderActivityMeterTest, BatchModeMovesTheInstantAndWithdrawsTheWarning) {
  set_record(true, settings::CloudSttMode::Batch);
  open_warning();
  run_meter();
  ASSERT_TRUE(testing::wait_until([&] { return !watchdog->open_warning(); }, 10s));
  EXPECT_GE(closed.load(), 1) << "its window was closed";
  // The scripted clock gains 1 ms a reading, so its 21st reading is the first past base + 20 ms:
  // the meter must keep moving the instant, not do it once.
  ASSERT_TRUE(testing::wait_until([&] { return watchdog->last_activity() > base + 20ms; }, 10s));
  // A disarmed watchdog ends the thread.
  WatchdogEnvironment env;
  watchdog->disarm(env);
  thread.join();
  EXPECT_FALSE(watchdog->last_activity());
}

TEST_F(RecorderActivityMeterTest, RealtimeModeNeverTouchesTheWatchdog) {
  set_record(true, settings::CloudSttMode::Realtime);
  open_warning();
  run_meter();
  // Waiting for 20 readings comes first, since the checks below would also pass if the meter had
  // not yet run.
  ASSERT_TRUE(testing::wait_until([&] { return readings.load() >= 20; }, 10s));
  EXPECT_EQ(watchdog->last_activity(), base);
  EXPECT_TRUE(watchdog->open_warning());
  EXPECT_EQ(closed.load(), 0);
}

TEST_F(RecorderActivityMeterTest, ANewArmingEndsTheMeterAndOnlyBatchModesStartOne) {
  set_record(true, settings::CloudSttMode::Batch);
  // Taken before either start, as the baseline for the three counts below.
  const std::size_t before = meter_threads();
  start_recorder_activity_meter(meter, generation, settings::CloudSttMode::Realtime);
  EXPECT_EQ(meter_threads(), before) << "no meter for a realtime recording";
  start_recorder_activity_meter(meter, generation, settings::CloudSttMode::Batch);
  ASSERT_TRUE(testing::wait_until([&] { return meter_threads() == before + 1; }, 10s));
  // Re-arming at the same base makes any later movement by the earlier meter visible. That thread
  // is not held by the fixture, so its end is seen through the count, before the instant is
  // checked.
  generation = watchdog->arm_state("m1", base, meter.app);
  ASSERT_TRUE(testing::wait_until([&] { return meter_threads() == before; }, 10s));
  EXPECT_EQ(watchdog->last_activity(), base) << "the ended meter moved nothing of the new arming";
}

}  // namespace
}  // namespace quorvil::recording
