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

// Queues one record for the journal: true when it was queued or the run has no journal;
// false when it was dropped because the sink is closed, or lost (records_incomplete) because
// eight wait or the offer failed.
bool send_observation_record(ObservationSink& sink, ObservationRecord record);
// The observer's end: an unclean stop loses records; the stop itself is offered unless the
// sink is closed (which loses it too).
void record_observer_stopped(ObservationSink& sink, bool clean);

// A capture's archive clock that journals observations hands out its sink.
class ObservationSinkSource {
 public:
  virtual ~ObservationSinkSource() = default;
  virtual std::shared_ptr<ObservationSink> observation_sink() const = 0;
};

}  // namespace quorvil::observation
