// The participant observer against a scripted reader supervisor on a virtual clock (every
// sleep advances it, so back-offs of 16 s cost nothing) and a sink that keeps what it is
// handed: the gaps, scans, generations, waits, the stop and the clean flag.
#include "observation/participant_observer.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "capture/stop_waits.h"
#include "support/log_capture.h"
#include "support/run_task.h"

namespace quorvil::observation {
namespace participant_observer_test {

using namespace std::chrono_literals;
using Instant = ObserverClock::Instant;

class VirtualClock final : public ObserverClock {
 public:
  Instant now() override { return m_now; }
  // Ends at the action that rang the bell, else after the whole duration.
  core::Task<void> sleep_unless_rung(std::chrono::milliseconds duration, core::Doorbell& bell) override {
    ++sleeps;
    const auto end = m_now + duration;
    while (!m_actions.empty() && m_actions.front().first <= end) {
      m_now = std::max(m_now, m_actions.front().first);
      advance(0ms);
      const bool rung = co_await bell.wait_for(0ms);
      if (rung) co_return;
    }
    m_now = end;
    co_await core::sleep_for(0ms);
  }
  void advance(std::chrono::milliseconds duration) {
    m_now += duration;
    while (!m_actions.empty() && m_actions.front().first <= m_now) {
      auto action = std::move(m_actions.front().second);
      m_actions.pop_front();
      action();
    }
  }
  // Runs `action` once the virtual time reaches `offset` from the start (in order of adding).
  void at(std::chrono::milliseconds offset, std::function<void()> action) {
    m_actions.emplace_back(m_start + offset, std::move(action));
  }
  std::chrono::milliseconds since_start() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - m_start);
  }
  Instant start() const { return m_start; }
  int sleeps = 0;  // how often the observer went to sleep, and so woke up

 private:
  Instant m_start = Instant(std::chrono::hours(1000));
  Instant m_now = m_start;
  std::deque<std::pair<Instant, std::function<void()>>> m_actions;
};

struct Kept {
  ObservationRecord record;
  std::chrono::milliseconds at;
};

// The journal's side: takes every record at once, unless it holds them.
class KeepingChannel final : public ObservationChannel {
 public:
  KeepingChannel(ObservationSink& sink, VirtualClock& clock) : m_sink(sink), m_clock(clock) {}
  bool offer_observation(ObservationRecord record) override {
    kept.push_back({std::move(record), m_clock.since_start()});
    if (!hold) m_sink.in_flight.fetch_sub(1);
    return true;
  }
  bool offer_observer_stopped(bool clean) override {
    stopped = clean;
    stopped_at = m_clock.since_start();
    return true;
  }
  std::vector<Kept> kept;
  std::optional<bool> stopped;
  std::chrono::milliseconds stopped_at{0};
  bool hold = false;

 private:
  ObservationSink& m_sink;
  VirtualClock& m_clock;
};

class ScriptedWorker final : public ReaderWorker {
 public:
  explicit ScriptedWorker(pid_t id) : m_pid(id) {}
  std::optional<pid_t> pid() const override { return m_pid; }

 private:
  pid_t m_pid;
};

CompleteScan roster(std::size_t people) {
  CompleteScan scan;
  scan.surface = 1;
  scan.build = LinuxReaderVersion{"reader", "1"};
  for (std::size_t i = 0; i < people; ++i) {
    scan.participants.push_back({"Person " + std::to_string(i), ParticipantActivity::Inactive, i == 0, false});
  }
  return scan;
}

// Each call takes the next scripted step (an outcome, how long it takes, what happens
// meanwhile); without one a launch succeeds and a scan reads two people, each taking 100 ms.
struct Step {
  std::optional<ReaderFailure> failure;
  TeamsScan scan = roster(2);
  std::function<void()> meanwhile;
};

class ScriptedSupervisor final : public ReaderSupervisor {
 public:
  explicit ScriptedSupervisor(VirtualClock& clock) : m_clock(clock) {}
  core::Task<ReaderOutcome<std::unique_ptr<ReaderWorker>>> launch() override {
    launches.push_back(m_clock.since_start());
    auto step = take(launch_steps);
    if (step.failure) co_return std::unexpected(*step.failure);
    co_return std::make_unique<ScriptedWorker>(static_cast<pid_t>(1000 + launches.size()));
  }
  core::Task<ReaderOutcome<TeamsScan>> scan(ReaderWorker&, std::chrono::milliseconds deadline) override {
    deadlines.push_back(deadline);
    auto step = take(scan_steps);
    m_clock.advance(100ms);
    if (step.meanwhile) step.meanwhile();
    if (step.failure) co_return std::unexpected(*step.failure);
    co_return step.scan;
  }
  core::Task<ReaderOutcome<void>> force_stop(ReaderWorker&) override {
    ++force_stops;
    if (kill_fails) co_return std::unexpected(ReaderFailure::Cleanup);
    co_return ReaderOutcome<void>{};
  }
  core::Task<ReaderOutcome<void>> stop(ReaderWorker&) override {
    ++stops;
    if (kill_fails) co_return std::unexpected(ReaderFailure::Cleanup);
    co_return ReaderOutcome<void>{};
  }

  std::deque<Step> launch_steps;
  std::deque<Step> scan_steps;
  std::vector<std::chrono::milliseconds> launches;
  std::vector<std::chrono::milliseconds> deadlines;
  int force_stops = 0;
  int stops = 0;
  bool kill_fails = false;

 private:
  static Step take(std::deque<Step>& steps) {
    if (steps.empty()) return {};
    auto step = std::move(steps.front());
    steps.pop_front();
    return step;
  }
  VirtualClock& m_clock;
};

struct Harness {
  Harness() {
    sink->channel = channel;
    run.sink = sink;
    run.capture_run = "run-1";
    run.origin = clock->start();
    run.state = state;
    run.stop = {pipeline_stop, own_stop};
    run.supervision = supervisor;
    run.clock = clock;
    run.on_reading = [this](const ParticipantsReading& reading) { readings.push_back(reading); };
  }
  bool observe() { return testing::run(run_participant_observer(run)); }
  void stop_at(std::chrono::milliseconds offset) {
    clock->at(offset, [flag = own_stop] { flag->store(true); });
  }
  void word_at(std::chrono::milliseconds offset, std::uint64_t word) {
    clock->at(offset, [state = state, word] { state->store(word); });
  }
  std::vector<GapObservation> gaps() const {
    std::vector<GapObservation> out;
    for (const auto& kept : channel->kept) {
      if (const auto* gap = std::get_if<GapObservation>(&kept.record)) out.push_back(*gap);
    }
    return out;
  }
  std::vector<ScanObservation> scans() const {
    std::vector<ScanObservation> out;
    for (const auto& kept : channel->kept) {
      if (const auto* scan = std::get_if<ScanObservation>(&kept.record)) out.push_back(*scan);
    }
    return out;
  }
  std::vector<GapReason> gap_reasons() const {
    std::vector<GapReason> out;
    for (const auto& gap : gaps()) out.push_back(gap.reason);
    return out;
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<ObservationSink> sink = std::make_shared<ObservationSink>();
  std::shared_ptr<KeepingChannel> channel = std::make_shared<KeepingChannel>(*sink, *clock);
  std::shared_ptr<ScriptedSupervisor> supervisor = std::make_shared<ScriptedSupervisor>(*clock);
  std::shared_ptr<std::atomic<std::uint64_t>> state = std::make_shared<std::atomic<std::uint64_t>>(2);
  std::shared_ptr<std::atomic<bool>> pipeline_stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> own_stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<ParticipantsReading> readings;
  ParticipantObserverRun run;
};

TEST(ParticipantObserverTest, APausedStartJournalsStartingThenOnePausedGapPerPauseAndLaunchesOnlyOnceResumed) {
  Harness h;
  h.state->store(1);  // paused, epoch 0
  h.word_at(2000ms, 2);
  h.word_at(4000ms, 3);  // a second pause, however long
  h.word_at(9000ms, 4);
  h.stop_at(11000ms);
  EXPECT_TRUE(h.observe());

  const auto gaps = h.gaps();
  ASSERT_GE(gaps.size(), 2u);
  EXPECT_EQ(gaps[0], (GapObservation{0, 0, GapReason::Starting}));
  EXPECT_EQ(gaps[1], (GapObservation{0, 0, GapReason::Paused}));
  ASSERT_FALSE(h.supervisor->launches.empty());
  EXPECT_GE(h.supervisor->launches.front(), 2000ms);
  EXPECT_EQ(h.supervisor->launches.size(), 1u) << "the reader stays alive through the pause";
  EXPECT_EQ(std::ranges::count(h.gap_reasons(), GapReason::Paused), 2);
  for (const auto& scan : h.scans()) {
    const bool first_stretch = scan.end <= 4'000'000;
    EXPECT_EQ(scan.epoch, first_stretch ? 1u : 2u);
    EXPECT_TRUE(first_stretch || scan.start >= 9'000'000) << scan.start;
    EXPECT_EQ(scan.worker_generation, 1u);
  }
  EXPECT_EQ(h.channel->stopped, std::optional<bool>(true));
  EXPECT_FALSE(h.sink->records_incomplete.load());
}

// A paused observer sleeps until the capture announces its resume or a stop is raised, and
// then goes on at once; what is only stored is seen at the next look, a second later.
TEST(ParticipantObserverTest, APausedObserverSleepsUntilTheResumeOrAStopWakesIt) {
  struct Case {
    const char* name;
    bool stop;       // else the capture resumes
    bool announced;  // announced or raised, else only stored
    std::chrono::milliseconds goes_on;
  };
  const std::vector<Case> cases = {{"resume announced", false, true, 30250ms},
                                   {"resume stored", false, false, 31000ms},
                                   {"stop raised", true, true, 30250ms},
                                   {"stop stored", true, false, 31000ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.state->store(1);
    h.clock->at(30250ms, [&h, &c] {
      if (c.stop && c.announced) capture::raise_capture_stop(*h.pipeline_stop);
      if (c.stop && !c.announced) h.pipeline_stop->store(true);
      if (!c.stop) h.state->store(2);
      if (!c.stop && c.announced) capture::announce_generation_change(*h.state);
    });
    if (!c.stop) h.stop_at(31500ms);
    EXPECT_TRUE(h.observe());
    const auto reasons = h.gap_reasons();
    ASSERT_GE(reasons.size(), 2u);
    EXPECT_EQ(reasons[1], GapReason::Paused);
    EXPECT_EQ(std::ranges::count(reasons, GapReason::Paused), 1);
    if (c.stop) {
      EXPECT_EQ(h.channel->stopped_at, c.goes_on);
      EXPECT_TRUE(h.supervisor->launches.empty());
      EXPECT_LE(h.clock->sleeps, 31) << "one look a second at most through the 30 s pause";
    } else {
      ASSERT_FALSE(h.supervisor->launches.empty());
      EXPECT_EQ(h.supervisor->launches.front(), c.goes_on);
      ASSERT_FALSE(h.scans().empty());
      EXPECT_EQ(h.scans().front().start, static_cast<std::uint64_t>(c.goes_on.count()) * 1000);
      EXPECT_EQ(h.scans().front().epoch, 1u);
    }
    EXPECT_EQ(h.channel->stopped, std::optional<bool>(true));
  }
}

TEST(ParticipantObserverTest, AReaderThatNeverStartsIsRetriedWithDoublingWaitsUpToSixteenSeconds) {
  Harness h;
  for (int i = 0; i < 8; ++i) h.supervisor->launch_steps.push_back({ReaderFailure::Spawn});
  h.supervisor->launch_steps.push_back({ReaderFailure::Cleanup});
  testing::LogCapture logs;
  EXPECT_FALSE(h.observe()) << "a launch failing with Cleanup ends the observation unclean";

  const auto& launches = h.supervisor->launches;
  ASSERT_EQ(launches.size(), 9u);
  const std::vector<std::chrono::milliseconds> waits = {500ms, 1000ms, 2000ms, 4000ms, 8000ms, 16000ms, 16000ms, 16000ms};
  for (std::size_t i = 0; i + 1 < launches.size(); ++i) EXPECT_EQ(launches[i + 1] - launches[i], waits[i]) << i;
  const auto gaps = h.gaps();
  ASSERT_EQ(gaps.size(), 10u);
  for (std::uint32_t i = 1; i < 10; ++i) EXPECT_EQ(gaps[i].worker_generation, i);
  EXPECT_EQ(std::ranges::count(h.gap_reasons(), GapReason::WorkerUnavailable), 9);
  EXPECT_TRUE(logs.contains("Teams accessibility worker startup failed capture_run=run-1 generation=6 reason=Spawn "
                            "consecutive_failures=6 elapsed_ms=0 retry_ms=16000"));
  EXPECT_TRUE(logs.contains("generation=9 reason=Cleanup consecutive_failures=9 elapsed_ms=0 retry_ms=0"));
  EXPECT_EQ(h.channel->stopped, std::optional<bool>(false));
  EXPECT_TRUE(h.sink->records_incomplete.load());
  EXPECT_EQ(h.readings, (std::vector<ParticipantsReading>{{"worker_unavailable", 0}}));
}

TEST(ParticipantObserverTest, ASuccessfulScanResetsTheBackOffAndAFailedScanRestartsTheReader) {
  Harness h;
  h.supervisor->launch_steps = {{ReaderFailure::Spawn}, {ReaderFailure::TimedOut}};
  h.supervisor->scan_steps = {{}, {ReaderFailure::Protocol}, {std::nullopt, roster(3)}};
  h.stop_at(6000ms);
  testing::LogCapture logs;
  EXPECT_TRUE(h.observe());

  const auto& launches = h.supervisor->launches;
  ASSERT_EQ(launches.size(), 4u);
  EXPECT_EQ(launches[1] - launches[0], 500ms);
  EXPECT_EQ(launches[2] - launches[1], 1000ms);
  // launch 3 at 1.5 s, its scan to 1.6 s, 0.5 s, the failed scan to 2.2 s, then 0.5 s again.
  EXPECT_EQ(launches[3], 2700ms);
  EXPECT_EQ(h.supervisor->force_stops, 1);
  EXPECT_EQ(h.supervisor->stops, 2) << "the failed reader is reaped, the last one stopped";
  EXPECT_EQ(h.supervisor->deadlines.front(), 2000ms);
  EXPECT_TRUE(logs.contains("Teams accessibility observation failed capture_run=run-1 generation=3 worker_pid=1003 "
                            "reason=Protocol recording_ms=2100 consecutive_failures=1 elapsed_ms=100 retry_ms=500"));
  const auto scans = h.scans();
  ASSERT_GE(scans.size(), 2u);
  EXPECT_EQ(scans[0].worker_generation, 3u);
  EXPECT_EQ(scans[0].start, 1'500'000u);
  EXPECT_EQ(scans[0].end, 1'600'000u);
  EXPECT_EQ(scans[1].worker_generation, 4u);
  const std::vector<ParticipantsReading> seen = {
      {"worker_unavailable", 0}, {"complete", 2}, {"worker_unavailable", 0}, {"complete", 3}, {"complete", 2}};
  EXPECT_EQ(h.readings, seen) << "reported on a change only";
}

TEST(ParticipantObserverTest, AChangeDuringAScanDiscardsItAndAStopDuringAScanEndsCleanly) {
  struct Case {
    const char* name;
    std::uint64_t word_during_scan;  // 0: the word stays
    bool stop_during_scan;
    std::vector<GapReason> gaps;
    std::size_t scans;
  };
  const std::vector<Case> cases = {
      {"new epoch", 4, false, {GapReason::Starting, GapReason::EpochChanged}, 1},
      {"paused", 3, false, {GapReason::Starting, GapReason::EpochChanged, GapReason::Paused}, 0},
      {"stop", 0, true, {GapReason::Starting, GapReason::Stopping}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.supervisor->scan_steps.push_back({std::nullopt, roster(2), [&h, &c] {
                                          if (c.word_during_scan) h.state->store(c.word_during_scan);
                                          if (c.stop_during_scan) h.own_stop->store(true);
                                        }});
    h.stop_at(800ms);
    EXPECT_TRUE(h.observe());
    EXPECT_EQ(h.gap_reasons(), c.gaps);
    ASSERT_EQ(h.scans().size(), c.scans);
    if (c.scans) {
      EXPECT_EQ(h.scans()[0].epoch, 2u) << "the next scan is of the new epoch";
    }
    EXPECT_EQ(h.supervisor->launches.size(), 1u) << "the worker is kept";
    EXPECT_EQ(h.supervisor->stops, 1) << "the reader gets its stop request";
    EXPECT_EQ(h.supervisor->force_stops, 0);
    EXPECT_EQ(h.channel->stopped, std::optional<bool>(true));
  }
}

TEST(ParticipantObserverTest, AStopWhileBackingOffEndsItAtOnceWhenRaisedAndAtTheNextLookWhenStored) {
  struct Case {
    std::shared_ptr<std::atomic<bool>> Harness::* flag;
    bool raised;  // with raise_capture_stop, else a plain store
    std::chrono::milliseconds stopped_at;
  };
  // Inside the 4 s wait that starts at 3.5 s: a stored flag is seen at the look at 5.5 s.
  const std::vector<Case> cases = {{&Harness::own_stop, true, 4610ms},
                                   {&Harness::pipeline_stop, true, 4610ms},
                                   {&Harness::own_stop, false, 5500ms},
                                   {&Harness::pipeline_stop, false, 5500ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.flag == &Harness::own_stop ? "own" : "pipeline") << " flag "
                                      << (c.raised ? "raised" : "stored"));
    Harness h;
    for (int i = 0; i < 4; ++i) h.supervisor->launch_steps.push_back({ReaderFailure::Transport});
    h.clock->at(4610ms, [&h, &c] {
      if (c.raised) {
        capture::raise_capture_stop(*(h.*c.flag));
      } else {
        (h.*c.flag)->store(true);
      }
    });
    EXPECT_TRUE(h.observe());
    EXPECT_EQ(h.channel->stopped_at, c.stopped_at);
    EXPECT_EQ(h.supervisor->launches.size(), 4u);
    EXPECT_EQ(std::ranges::count(h.gap_reasons(), GapReason::Stopping), 0);
    EXPECT_EQ(h.channel->stopped, std::optional<bool>(true));
  }
}

TEST(ParticipantObserverTest, AReaderThatSurvivesItsKillEndsTheObservationUnclean) {
  struct Case {
    const char* name;
    std::optional<ReaderFailure> scan_failure;  // none: the final stop is what fails
  };
  for (const auto& c : {Case{"failed scan", ReaderFailure::TimedOut}, Case{"final stop", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.supervisor->kill_fails = true;
    h.supervisor->scan_steps.push_back({c.scan_failure});
    h.stop_at(300ms);
    testing::LogCapture logs;
    EXPECT_FALSE(h.observe());
    EXPECT_EQ(h.channel->stopped, std::optional<bool>(false));
    EXPECT_TRUE(h.sink->records_incomplete.load());
    EXPECT_EQ(h.supervisor->launches.size(), 1u) << "no new reader after a Cleanup";
    if (c.scan_failure) {
      EXPECT_TRUE(logs.contains("Teams accessibility observation failed capture_run=run-1 generation=1 "
                                "worker_pid=1001 reason=Cleanup"));
      EXPECT_EQ(h.gap_reasons(), (std::vector<GapReason>{GapReason::Starting, GapReason::WorkerUnavailable}));
    }
  }
}

TEST(ParticipantObserverTest, ScanTimesBeforeTheOriginAreDroppedAsClockUnavailableWithoutCountingAFailure) {
  Harness h;
  h.run.origin = h.clock->start() + 1000ms;  // the first scan runs before the capture's origin
  h.stop_at(1700ms);
  testing::LogCapture logs;
  EXPECT_TRUE(h.observe());
  const auto gaps = h.gaps();
  ASSERT_GE(gaps.size(), 2u);
  EXPECT_EQ(gaps[0].at, std::nullopt);
  EXPECT_EQ(gaps[1], (GapObservation{1, std::nullopt, GapReason::ClockUnavailable}));
  ASSERT_FALSE(h.scans().empty());
  EXPECT_EQ(h.scans()[0].start, 200'000u) << "the first scan after the origin is placed on the clock";
  EXPECT_TRUE(h.sink->records_incomplete.load());
  EXPECT_FALSE(logs.contains("Teams accessibility observation failed"));
}

TEST(ParticipantObserverTest, RecordsBeyondEightWaitingAreLostAndAClosedOrAbsentJournalIsNot) {
  VirtualClock clock;
  const ObservationRecord gap = GapObservation{1, 5, GapReason::Starting};
  ObservationSink sink;
  auto channel = std::make_shared<KeepingChannel>(sink, clock);
  channel->hold = true;
  sink.channel = channel;
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(send_observation_record(sink, gap)) << i;
  EXPECT_FALSE(sink.records_incomplete.load());
  EXPECT_FALSE(send_observation_record(sink, gap)) << "the ninth";
  EXPECT_TRUE(sink.records_incomplete.load());
  EXPECT_EQ(channel->kept.size(), 8u);

  ObservationSink closed;
  closed.channel = channel;
  closed.closed.store(true);
  EXPECT_FALSE(send_observation_record(closed, gap));
  EXPECT_FALSE(closed.records_incomplete.load());
  ObservationSink absent;
  EXPECT_TRUE(send_observation_record(absent, gap));
  EXPECT_FALSE(absent.records_incomplete.load());
}

TEST(ParticipantObserverTest, RetryDelaysAndMicrosecondsFromTheOrigin) {
  const std::vector<std::pair<std::uint32_t, std::chrono::milliseconds>> delays = {
      {1, 500ms}, {2, 1000ms}, {5, 8000ms}, {6, 16000ms}, {7, 16000ms}, {UINT32_MAX, 16000ms}};
  for (const auto& [failures, delay] : delays) EXPECT_EQ(retry_delay_after(failures), delay) << failures;
  const Instant origin(std::chrono::seconds(10));
  EXPECT_EQ(micros_from_origin(origin, origin), std::optional<std::uint64_t>(0));
  EXPECT_EQ(micros_from_origin(origin, origin + std::chrono::nanoseconds(1'999'999'999)),
            std::optional<std::uint64_t>(1'999'999));
  EXPECT_EQ(micros_from_origin(origin, origin - std::chrono::nanoseconds(1)), std::nullopt);
}

}  // namespace participant_observer_test
}  // namespace quorvil::observation
