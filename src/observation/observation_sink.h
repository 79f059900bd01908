// A capture run's handle for observation records: the way into the run's archive clock
// together with the block it shares with the participant observer. Whether an observer is
// attached is the clock's own mark (set by the capture pipeline); the rest lives here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "observation/observation_records.h"

namespace quorvil::observation {

// The clock's side: offers never wait; false when the record could not be queued.
class ObservationChannel {
 public:
  virtual ~ObservationChannel() = default;
  virtual bool offer_observation(ObservationRecord record) = 0;
  virtual bool offer_observer_stopped(bool clean) = 0;
};

inline constexpr std::int64_t kMaxObservationsInFlight = 8;

struct ObservationSink {
  std::shared_ptr<ObservationChannel> channel;  // null when the run has no clock
  std::atomic<std::int64_t> in_flight{0};       // queued and not yet taken by the clock
  std::atomic<bool> records_incomplete{false};  // a record or the stop was lost
  std::atomic<bool> closed{false};              // the clock is being sealed: nothing more is taken
};

// Drops the record when the sink is closed, loses it (records_incomplete) when eight wait or
// the offer fails, else offers it.
void record_teams_observation(ObservationSink& sink, ObservationRecord record);
// The observer's end: an unclean stop loses records; the stop itself is offered unless the
// sink is closed.
void record_observer_stopped(ObservationSink& sink, bool clean);

}  // namespace quorvil::observation
