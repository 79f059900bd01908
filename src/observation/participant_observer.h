// The participant observer of one capture run: while the capture runs it keeps one reader
// alive through the supervision, scans the call's roster about twice a second and journals
// every scan and every gap (start, pause, epoch change, failure, stop) through the run's
// observation sink, restarting a failed reader with a doubling back-off (0.5 s up to 16 s).
// At the end it stops its reader and tells the journal whether it ended cleanly.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/doorbell.h"
#include "core/runtime.h"
#include "observation/observation_sink.h"
#include "observation/reader_supervision.h"

namespace quorvil::observation {

// What the last scan showed: "complete" with its participant count, or the reason none
// could be read (a failed launch or scan reads as "worker_unavailable").
struct ParticipantsReading {
  std::string status;
  std::size_t count = 0;
  bool operator==(const ParticipantsReading&) const = default;
};

// The observer's time: the monotonic clock and its suspending sleep. Tests give a clock whose
// sleeps advance a virtual time.
class ObserverClock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~ObserverClock() = default;
  virtual Instant now() = 0;
  // Sleeps `duration`, or less when `bell` rings first.
  virtual core::Task<void> sleep_unless_rung(std::chrono::milliseconds duration, core::Doorbell& bell) = 0;
};

// The steady clock and the run time's timer.
std::shared_ptr<ObserverClock> steady_observer_clock();

struct ObserverStopFlags {
  std::shared_ptr<std::atomic<bool>> pipeline;  // the capture stopped
  std::shared_ptr<std::atomic<bool>> own;       // the observer was asked to stop
  bool raised() const;
};

struct ParticipantObserverRun {
  std::shared_ptr<ObservationSink> sink;
  std::string capture_run;  // for the log lines
  ObserverClock::Instant origin;
  // The capture's word: epoch × 2, plus one while the capture is paused.
  std::shared_ptr<std::atomic<std::uint64_t>> state;
  ObserverStopFlags stop;
  std::shared_ptr<ReaderSupervisor> supervision;
  std::shared_ptr<ObserverClock> clock;
  // Called whenever the reading's status or count differs from the last one reported.
  std::function<void(const ParticipantsReading&)> on_reading;
};

inline constexpr std::chrono::milliseconds kScanInterval{500};
inline constexpr std::chrono::milliseconds kLongestRetry{16000};

// The task body; true when the observation ended cleanly.
core::Task<bool> run_participant_observer(ParticipantObserverRun run);

// The wait after `failures` failures in a row: 0.5 s × 2^(failures − 1), at most 16 s.
std::chrono::milliseconds retry_delay_after(std::uint32_t failures);

// Waits `duration`, ending at once when a stop flag is raised with capture::raise_capture_stop
// and within capture::kStopLook when it is only stored.
core::Task<void> wait_retry_delay(ObserverClock& clock, std::chrono::milliseconds duration,
                                  const ObserverStopFlags& stop);

// Sleeps while the capture's word is still `paused_word`: a pause or a resume announced with
// capture::announce_generation_change and a raised stop end it at once, a stop flag or a word
// only stored is seen within capture::kStopLook.
core::Task<void> wait_while_paused(ObserverClock& clock, const std::atomic<std::uint64_t>& state,
                                   std::uint64_t paused_word, const ObserverStopFlags& stop);

// Microseconds from `origin`; none before it.
std::optional<std::uint64_t> micros_from_origin(ObserverClock::Instant origin, ObserverClock::Instant at);

}  // namespace quorvil::observation
