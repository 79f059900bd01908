/*
 * Runs the capture event relay against a session manager and a headless shell, and checks which
 * capture events come out as front-end events. A test puts events into a bounded queue, the relay
 * task takes them out and publishes, and the shell's observer appends what it sees to a list under
 * a mutex. The start signal is separate from the queue, so a test can send events before it, after
 * it, or drop it. Publishing happens on another task, so a check that something did not come out
 * first waits for a later event that did.
 */
#include "recording/capture_event_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "support/store_fixture.h"
#include "core/join_handle.h"
#include "sessions/session_manager.h"
#include "shell/headless/headless_shell.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/wait.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;

using testing::run;

class CaptureEventRelayTest : public sessions::StoreTest {
 protected:
  void SetUp() override {
    storage::set_active_account_scope(3);
    shell.set_event_observer([this](const shell::EmittedEvent& e) {
      std::lock_guard lock(mutex);
      emitted.push_back(e);
    });
    manager = std::make_shared<sessions::SessionManager>(root());
    auto created = run(manager->create_session_record(std::string("Weekly")));
    ASSERT_TRUE(created);
    meeting = created->id;
    ASSERT_TRUE(run(manager->change_run_state(sessions::RunStateChange::Resume)));
  }

  // Starts a relay for `meeting` at the current generation.
  void spawn_relay() {
    auto [events_tx, events_rx] = core::make_bounded_queue<capture::CaptureEvent>(capture::kPipelineEventCapacity);
    // Made before events_rx is moved into the relay below, because the signal is built from that
    // receiver.
    auto [start_tx, start_rx] = make_relay_start_signal(events_rx);
    sender = std::move(events_tx);
    start = std::move(start_tx);
    CaptureEventRelay relay;
    relay.app = host::AppHandle{&shell, nullptr};
    relay.manager = manager;
    relay.session_id = meeting;
    // Read at spawn time, so a new relay begins as the current one. If the shared counter then
    // goes from 4 to 5, the relay still carries 4 and its capture counts as ended.
    relay.generation = generation->load();
    relay.current_generation = [g = generation] { return g->load(); };
    relay.control_lock = control;
    relay.handle_failure = [this](capture::SourceFailureEvent failure) -> core::Task<void> { return record_failure(this, failure); };
    relay.events = std::move(events_rx);
    relay.start = std::move(start_rx);
    task = core::JoinHandle<>::spawn(run_capture_event_relay(std::move(relay)));
  }
  // A static coroutine that takes what it needs by value: parameters are kept in the coroutine
  // frame, while the captures of a lambda coroutine would live only as long as the lambda object.
  static core::Task<void> record_failure(CaptureEventRelayTest* self, capture::SourceFailureEvent failure) {
    self->failures_seen.fetch_add(1);
    // Later events wait until the handling is complete.
    while (!self->release_failure.load()) co_await core::sleep_for(5ms);
    (void)failure;
  }
  void send(capture::CaptureEvent event) { ASSERT_TRUE(sender.try_send(std::move(event))); }
  // Copies the matches out under the lock, so a caller can inspect them while the relay goes on
  // publishing. The mutex is not recursive, so this must not be called while holding it.
  std::vector<shell::EmittedEvent> named(std::string_view name) {
    std::lock_guard lock(mutex);
    std::vector<shell::EmittedEvent> out;
    for (const auto& e : emitted) {
      if (e.event == name) out.push_back(e);
    }
    return out;
  }
  // Sends a marker and waits until the relay has published it: everything before is handled.
  void drain() {
    // Counted before the send, so that a test can drain repeatedly: with one marker already
    // published, the second call waits for two.
    const auto before = named("audio:capture_mismatch_cleared").size();
    send(capture::CaptureMismatchCleared{});
    ASSERT_TRUE(testing::wait_until([&] { return named("audio:capture_mismatch_cleared").size() > before; }));
  }
  void TearDown() override {
    // Both senders are dropped before the wait, because a relay still waiting on an open channel
    // would not end within the five seconds.
    sender.reset();
    start.reset();
    if (task) {
      EXPECT_TRUE(run(task.wait_for(5s)));
    }
  }

  shell::HeadlessShell shell;
  std::mutex mutex;
  std::vector<shell::EmittedEvent> emitted;
  std::shared_ptr<sessions::SessionManager> manager;
  std::string meeting;
  // Held through a shared pointer because the relay's current_generation callback keeps its own
  // reference to the counter.
  std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(4);
  core::AsyncMutex control_mutex;
  core::AsyncMutex* control = &control_mutex;
  std::atomic<int> failures_seen{0};
  // True by default, so record_failure returns at once unless a test holds it back.
  std::atomic<bool> release_failure{true};
  capture::CaptureEventSender sender;
  RelayStartSender start;
  core::JoinHandle<void> task;
};

TEST_F(CaptureEventRelayTest, SourceStatesOfTheRecordedMeetingReachTheFrontEnd) {
  spawn_relay();
  ASSERT_TRUE(start.try_send(RelayStart{}));
  send(capture::SourceStateChanged{capture::CaptureInput::System, capture::SourceState::Reconnecting});
  send(capture::SourceStateChanged{capture::CaptureInput::System, capture::SourceState::Recovered});
  drain();
  auto states = named("audio:source_state_changed");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].payload.dump(), R"({"sessionId":")" + meeting + R"(","input":"system","state":"reconnecting"})");
  EXPECT_EQ(states[1].payload["state"], "recovered");

  // Paused still counts.
  ASSERT_TRUE(run(manager->change_run_state(sessions::RunStateChange::Pause)));
  send(capture::SourceStateChanged{capture::CaptureInput::Microphone, capture::SourceState::Unavailable});
  drain();
  EXPECT_EQ(named("audio:source_state_changed").size(), 3u);
}

TEST_F(CaptureEventRelayTest, SourceStatesOfAnEndedCaptureAreDropped) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // Each change makes the relay's capture outdated in its own way. In the last case the manager is
  // recording again and the generation has not moved, so what differs is the meeting's id.
  const std::vector<Case> cases = {
      {"generation advanced", [this] { generation->fetch_add(1); }},
      {"meeting no longer recording",
       [this] {
         ASSERT_TRUE(run(manager->change_run_state(sessions::RunStateChange::Finish)));
       }},
      {"another meeting current",
       [this] {
         ASSERT_TRUE(run(manager->change_run_state(sessions::RunStateChange::Finish)));
         ASSERT_TRUE(run(manager->create_session_record(std::nullopt)));
         ASSERT_TRUE(run(manager->change_run_state(sessions::RunStateChange::Resume)));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();  // a fresh recording meeting for each case
    spawn_relay();
    ASSERT_TRUE(start.try_send(RelayStart{}));
    {
      // Drops what earlier cases and the setup published, so the final check sees events of this
      // case alone. The lock is needed because the observer may run on the relay's task.
      std::lock_guard lock(mutex);
      emitted.clear();
    }
    c.change();
    send(capture::SourceStateChanged{capture::CaptureInput::System, capture::SourceState::Reconnecting});
    drain();
    EXPECT_TRUE(named("audio:source_state_changed").empty());
    TearDown();
    // Leaves an empty handle, so the TearDown that gtest runs after the loop has no finished task
    // to wait for again.
    task = {};
  }
}

TEST_F(CaptureEventRelayTest, ALiveTranscriptionLossOrATwoClockCaptureBeforeTheStartIsPublishedOnceAfterIt) {
  testing::LogCapture logs;
  spawn_relay();
  send(capture::LiveAsrUnavailable{false});
  send(capture::TwoClockCapture{"modules refused"});
  send(capture::LiveAsrUnavailable{true});
  send(capture::CaptureMismatch{"Speakers", "Zoom"});  // handled whatever the start
  // The mismatch was sent last, so once it is published the three events before it have been taken
  // from the queue, and the two empty checks below are not merely early.
  ASSERT_TRUE(testing::wait_until([&] { return named("audio:capture_mismatch").size() == 1; }));
  EXPECT_TRUE(named("audio:live_asr_unavailable").empty());
  EXPECT_TRUE(named("audio:speaker_naming_unavailable").empty());
  ASSERT_TRUE(start.try_send(RelayStart{}));
  drain();
  // A "mix" capture on two clocks, told during the start, is published after it as well.
  auto two_clocks = named("audio:speaker_naming_unavailable");
  ASSERT_EQ(two_clocks.size(), 1u);
  EXPECT_EQ(two_clocks[0].payload.dump(), "{}");
  EXPECT_EQ(logs.count("[capture] speaker naming from the recording unavailable reason=modules refused"), 1u);
  auto published = named("audio:live_asr_unavailable");
  // Two losses were sent before the start, first with false and then with true. They come out as
  // one event that carries true.
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].payload.dump(), R"({"batchFallback":true})");
  EXPECT_EQ(logs.count("[live-asr] realtime transcription unavailable (batch_fallback=true)"), 1u);
  EXPECT_EQ(logs.count("[capture-mismatch] 'Zoom' playing on uncaptured 'Speakers'"), 1u);
  EXPECT_EQ(named("audio:capture_mismatch")[0].payload.dump(), R"({"deviceName":"Speakers","appName":"Zoom"})");
  EXPECT_TRUE(named("audio:capture_mismatch_cleared")[0].payload.is_null());
}

TEST_F(CaptureEventRelayTest, ADroppedStartSignalEndsTheRelayWithoutPublishing) {
  spawn_relay();
  send(capture::LiveAsrUnavailable{true});
  // The event sender stays open here, so it is the dropped start signal that ends the relay.
  start.reset();
  ASSERT_TRUE(run(task.wait_for(5s)));
  EXPECT_TRUE(named("audio:live_asr_unavailable").empty());
}

TEST_F(CaptureEventRelayTest, AFailureIsHandledBeforeTheNextEvent) {
  // Set before the failure is sent, so that record_failure stays in its polling loop and the
  // marker behind it has to wait in the queue.
  release_failure = false;
  spawn_relay();
  ASSERT_TRUE(start.try_send(RelayStart{}));
  send(capture::SourceFailureEvent{capture::CaptureFailureKind::of(capture::CaptureFailureTag::CaptureQueueClosed), 1});
  send(capture::CaptureMismatchCleared{});
  ASSERT_TRUE(testing::wait_until([&] { return failures_seen.load() == 1; }));
  std::this_thread::yield();
  EXPECT_TRUE(named("audio:capture_mismatch_cleared").empty());
  release_failure = true;
  ASSERT_TRUE(testing::wait_until([&] { return named("audio:capture_mismatch_cleared").size() == 1; }));
  // The channel closing ends the relay.
  sender.reset();
  ASSERT_TRUE(run(task.wait_for(5s)));
}

}  // namespace
}  // namespace quorvil::recording
