/*
 * Drives the reader from one coroutine loop that looks at the stop flags and the capture's state
 * word before each step, launches a reader if none is held, scans through it and waits. A scan's
 * outcome sets the failure count and the next delay, then goes to the sink as a scan or a gap.
 * Epoch and stop are checked again after the scan, because it suspends and the capture may have
 * moved on meanwhile. The loop's exits all lead to one last step, which stops a reader still held
 * and records the end.
 */
#include "observation/participant_observer.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "capture/stop_waits.h"
#include "core/log.h"

namespace quorvil::observation {
namespace {

constexpr std::string_view kTarget = "quorvil::observation::participant_observer";

using Instant = ObserverClock::Instant;

// Clamped at zero, because a negative span cast to unsigned would log as an enormous number. Part
// milliseconds are dropped, so 1.9 ms gives 1.
std::uint64_t whole_ms(Instant from, Instant to) {
  if (to < from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

std::string pid_text(const std::optional<pid_t>& pid) { return pid ? std::to_string(*pid) : std::string(); }

// Every ReaderFailure gives the same reading, so consecutive failures with differing reasons are
// reported once, not at each change of reason.
ParticipantsReading reading_of(const ReaderOutcome<TeamsScan>& scan) {
  if (!scan) return {std::string(kScanUnavailableNames[static_cast<int>(ScanUnavailableReason::WorkerUnavailable)]), 0};
  if (const auto* complete = std::get_if<CompleteScan>(&*scan)) return {"complete", complete->participants.size()};
  const auto reason = std::get<UnavailableScan>(*scan).reason;
  return {std::string(kScanUnavailableNames[static_cast<int>(reason)]), 0};
}

// Its members carry no lock: run() awaits each helper before going on, so one step at a time
// touches them. The object must outlive run(), whose suspended frames keep using it.
class Observer {
 public:
  explicit Observer(ParticipantObserverRun run) : m_run(std::move(run)) {}

  core::Task<bool> run() {
    journal(GapObservation{0, at_now(), GapReason::Starting});
    bool ended = false;
    while (!ended && !m_run.stop.raised()) {
      // Read once per pass, so the value tested, split and handed to the wait is the same one.
      // Word 6 is epoch 3 running, word 7 is epoch 3 paused.
      const auto word = m_run.state->load(std::memory_order_acquire);
      if (word & 1) {
        // Noted once until a pass finds the capture running, so going straight from one paused
        // word to another, say 7 to 9, adds no second gap. A reader already held is kept through
        // the pause.
        if (!m_pause_noted) journal(GapObservation{m_generation, at_now(), GapReason::Paused});
        m_pause_noted = true;
        co_await wait_while_paused(*m_run.clock, *m_run.state, word, m_run.stop);
        continue;
      }
      m_epoch = word / 2;
      m_pause_noted = false;
      if (!m_worker) {
        const bool go_on = co_await launch();
        if (!go_on) ended = true;
        // True with no worker means the launch failed and its back-off has already been waited
        // out, so the next pass may try again at once.
        if (!go_on || !m_worker) continue;
      }
      // Launching suspends, so a stop or a pause may have come meanwhile. The new worker is kept
      // and the next pass decides.
      if (m_run.stop.raised() || m_run.state->load(std::memory_order_acquire) != m_epoch * 2) continue;
      const bool go_on = co_await scan();
      if (!go_on) ended = true;
    }
    co_return co_await finish();
  }

 private:
  std::optional<std::uint64_t> at_now() { return micros_from_origin(m_run.origin, m_run.clock->now()); }

  void journal(ObservationRecord record) {
    if (m_run.sink) (void)send_observation_record(*m_run.sink, std::move(record));
  }

  void set_lost() {
    if (m_run.sink) m_run.sink->records_incomplete.store(true, std::memory_order_release);
  }

  // m_reported starts empty, so the first reading goes out whatever it is.
  void report(const ParticipantsReading& reading) {
    if (m_reported == reading) return;
    m_reported = reading;
    if (m_run.on_reading) m_run.on_reading(reading);
  }

  void count_failure() {
    // Saturates, since wrapping to 0 would make retry_delay_after give no delay at all.
    if (m_failures < std::numeric_limits<std::uint32_t>::max()) ++m_failures;
    m_retry = retry_delay_after(m_failures);
  }

  // False when the observation must end (the launch failed with Cleanup).
  core::Task<bool> launch() {
    // Counts attempts, not successes: a failed launch uses up a number too, and 0 is left for
    // records journalled before the first attempt.
    ++m_generation;
    const auto started = m_run.clock->now();
    auto launched = co_await m_run.supervision->launch();
    if (launched) {
      m_worker = std::move(*launched);
      co_return true;
    }
    const auto reason = launched.error();
    count_failure();
    journal(GapObservation{m_generation, at_now(), GapReason::WorkerUnavailable});
    report(reading_of(std::unexpected(reason)));
    const bool cleanup = reason == ReaderFailure::Cleanup;
    core::log::warn(kTarget, "Teams accessibility worker startup failed",
                    {{"capture_run", m_run.capture_run},
                     {"generation", m_generation},
                     {"reason", kReaderFailureNames[static_cast<int>(reason)]},
                     {"consecutive_failures", m_failures},
                     {"elapsed_ms", whole_ms(started, m_run.clock->now())},
                     {"retry_ms", cleanup ? 0 : static_cast<std::uint64_t>(m_retry.count())}});
    // The process is not confirmed gone, and a retry could put a second reader beside it, so the
    // observation ends here.
    if (cleanup) {
      m_clean = false;
      co_return false;
    }
    co_await wait_retry_delay(*m_run.clock, m_retry, m_run.stop);
    co_return true;
  }

  // One scan and its journal entry; false when the observation must end.
  core::Task<bool> scan() {
    const auto scan_started = m_run.clock->now();
    // Taken now because the force stop below may reap the process, after which pid() has nothing
    // to give the log line.
    const auto pid = m_worker->pid();
    auto result = co_await m_run.supervision->scan(*m_worker, ReaderSupervisor::kScanDeadline);
    if (!result) {
      auto killed = co_await m_run.supervision->force_stop(*m_worker);
      // An unconfirmed kill replaces the scan's own failure in the log line; other kill errors
      // leave the first reason standing.
      if (!killed && killed.error() == ReaderFailure::Cleanup) result = std::unexpected(ReaderFailure::Cleanup);
    }
    const auto scan_end = m_run.clock->now();
    if (result) {
      m_failures = 0;
      // The wait runs from the end of the scan, so after a scan of 120 ms the next one starts
      // about 620 ms after this one began.
      m_retry = kScanInterval;
    } else {
      count_failure();
      const auto recording = scan_started < m_run.origin ? std::string() : std::to_string(whole_ms(m_run.origin, scan_started));
      core::log::warn(kTarget, "Teams accessibility observation failed",
                      {{"capture_run", m_run.capture_run},
                       {"generation", m_generation},
                       {"worker_pid", pid_text(pid)},
                       {"reason", kReaderFailureNames[static_cast<int>(result.error())]},
                       {"recording_ms", recording},
                       {"consecutive_failures", m_failures},
                       {"elapsed_ms", whole_ms(scan_started, scan_end)},
                       {"retry_ms", static_cast<std::uint64_t>(m_retry.count())}});
    }
    // Written before the stop below, which may take a while, so that the gap's time and the epoch
    // check stay close to the scan.
    journal_scan(result, scan_started, scan_end);
    if (!result && m_worker) {
      // Moving the worker out leaves m_worker empty whatever stop() answers, so the next pass
      // launches afresh and finish() does not stop it a second time.
      auto worker = std::move(m_worker);
      auto reaped = co_await m_run.supervision->stop(*worker);
      if (!reaped && reaped.error() == ReaderFailure::Cleanup) {
        m_clean = false;
        set_lost();
        co_return false;
      }
    }
    co_await wait_retry_delay(*m_run.clock, m_retry, m_run.stop);
    co_return true;
  }

  // Writes one record per scan. Stop and epoch are tested before the result, so a good scan taken
  // under word 6 becomes an EpochChanged gap, and is not reported, if the word now reads 7 or 8.
  void journal_scan(const ReaderOutcome<TeamsScan>& result, Instant scan_started, Instant scan_end) {
    if (m_run.stop.raised()) return journal(GapObservation{m_generation, at_now(), GapReason::Stopping});
    if (m_run.state->load(std::memory_order_acquire) != m_epoch * 2) {
      return journal(GapObservation{m_generation, at_now(), GapReason::EpochChanged});
    }
    report(reading_of(result));
    if (!result) return journal(GapObservation{m_generation, at_now(), GapReason::WorkerUnavailable});
    const auto start = micros_from_origin(m_run.origin, scan_started);
    const auto end = micros_from_origin(m_run.origin, scan_end);
    // A scan begun before the origin has no start. It is journalled as a gap and the records are
    // marked incomplete, as for an end that precedes its start.
    if (start && end && *start <= *end) {
      return journal(ScanObservation{m_generation, m_epoch, *start, *end, *result});
    }
    set_lost();
    journal(GapObservation{m_generation, at_now(), GapReason::ClockUnavailable});
  }

  core::Task<bool> finish() {
    if (m_worker) {
      auto worker = std::move(m_worker);
      auto stopped = co_await m_run.supervision->stop(*worker);
      if (!stopped && stopped.error() == ReaderFailure::Cleanup) m_clean = false;
    }
    // Comes after the reader's stop because it carries the final m_clean, which that stop may
    // still turn false.
    if (m_run.sink) record_observer_stopped(*m_run.sink, m_clean);
    co_return m_clean;
  }

  ParticipantObserverRun m_run;
  std::uint32_t m_generation = 0;
  std::uint32_t m_failures = 0;
  std::chrono::milliseconds m_retry{0};
  std::unique_ptr<ReaderWorker> m_worker;
  std::uint64_t m_epoch = 0;
  bool m_pause_noted = false;
  bool m_clean = true;
  std::optional<ParticipantsReading> m_reported;
};

// A doorbell rung by the raise of either stop flag and, when `state` is given, by a pause or a
// resume of the capture, for as long as it lives.
struct ObserverBell {
  ObserverBell(const ObserverStopFlags& stop, const std::atomic<std::uint64_t>* state) {
    // The lambda holds its own share of the doorbell, so the bell lives as long as a watch can
    // ring it.
    const auto ring = [bell = bell] { bell->ring(); };
    if (stop.pipeline) pipeline.emplace(*stop.pipeline, ring);
    if (stop.own) own.emplace(*stop.own, ring);
    if (state) word.emplace(*state, ring);
  }
  std::shared_ptr<core::Doorbell> bell = std::make_shared<core::Doorbell>();
  std::optional<capture::StopWatch> pipeline, own, word;
};

class SteadyObserverClock final : public ObserverClock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  core::Task<void> sleep_unless_rung(std::chrono::milliseconds duration, core::Doorbell& bell) override {
    (void)co_await bell.wait_for(duration);
  }
};

}  // namespace

bool ObserverStopFlags::raised() const {
  return (pipeline && pipeline->load(std::memory_order_acquire)) || (own && own->load(std::memory_order_acquire));
}

std::shared_ptr<ObserverClock> steady_observer_clock() { return std::make_shared<SteadyObserverClock>(); }

// Failures 1, 2 and 6 give 500, 1000 and 16000 ms. The doublings stop at 5, so a long run of
// failures cannot shift past the width of int.
std::chrono::milliseconds retry_delay_after(std::uint32_t failures) {
  if (failures == 0) return std::chrono::milliseconds(0);
  const auto doublings = std::min<std::uint32_t>(failures - 1, 5);
  return std::min(kScanInterval * (1 << doublings), kLongestRetry);
}

core::Task<void> wait_retry_delay(ObserverClock& clock, std::chrono::milliseconds duration,
                                  const ObserverStopFlags& stop) {
  // The wait sleeps until it is due: a raise of either flag rings it awake, and a flag that is
  // only stored is seen at the next look.
  ObserverBell bell(stop, nullptr);
  const auto deadline = clock.now() + duration;
  while (!stop.raised()) {
    const auto now = clock.now();
    if (now >= deadline) break;
    // Rounded up, since a remainder of 0.4 ms cut to 0 would loop without sleeping.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    co_await clock.sleep_unless_rung(std::min<std::chrono::milliseconds>(left, capture::kStopLook), *bell.bell);
  }
}

core::Task<void> wait_while_paused(ObserverClock& clock, const std::atomic<std::uint64_t>& state,
                                   std::uint64_t paused_word, const ObserverStopFlags& stop) {
  // Watched before the word is looked at again, so that a change in between still rings.
  ObserverBell bell(stop, &state);
  while (!stop.raised() && state.load(std::memory_order_acquire) == paused_word) {
    co_await clock.sleep_unless_rung(capture::kStopLook, *bell.bell);
  }
}

std::optional<std::uint64_t> micros_from_origin(ObserverClock::Instant origin, ObserverClock::Instant at) {
  if (at < origin) return std::nullopt;
  const auto since = at - origin;
  // Seconds and remainder are scaled apart: 2.5000015 s gives 2 × 1000000 + 500001 = 2500001, with
  // the half microsecond dropped.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  const auto whole = static_cast<std::uint64_t>(seconds.count());
  if (whole > std::numeric_limits<std::uint64_t>::max() / 1'000'000) return std::nullopt;
  return whole * 1'000'000 + static_cast<std::uint64_t>(nanos) / 1000;
}

core::Task<bool> run_participant_observer(ParticipantObserverRun run) {
  // The observer lives in this coroutine's frame, and the co_await keeps it there until run() has
  // finished.
  Observer observer(std::move(run));
  co_return co_await observer.run();
}

}  // namespace quorvil::observation
