/*
 * Passes observation records and the observer's stop to the clock's channel without waiting, and
 * marks the sink incomplete when one is lost. A record reserves a place in in_flight before it is
 * offered.
 */
#include "observation/observation_sink.h"

namespace quorvil::observation {

bool send_observation_record(ObservationSink& sink, ObservationRecord record) {
  if (!sink.channel) return true;
  if (sink.closed.load(std::memory_order_acquire)) return false;
  auto waiting = sink.in_flight.load(std::memory_order_acquire);
  // A failed exchange reloads the count and the limit is tested again: with seven waiting, two
  // senders cannot both get the eighth place.
  do {
    if (waiting >= kMaxObservationsInFlight) {
      sink.records_incomplete.store(true, std::memory_order_release);
      return false;
    }
  } while (!sink.in_flight.compare_exchange_weak(waiting, waiting + 1, std::memory_order_acq_rel));
  // A refused record was never queued, so its place is given back here.
  if (!sink.channel->offer_observation(std::move(record))) {
    sink.in_flight.fetch_sub(1, std::memory_order_acq_rel);
    sink.records_incomplete.store(true, std::memory_order_release);
    return false;
  }
  return true;
}

void record_observer_stopped(ObservationSink& sink, bool clean) {
  if (!clean) sink.records_incomplete.store(true, std::memory_order_release);
  if (sink.closed.load(std::memory_order_acquire)) {
    sink.records_incomplete.store(true, std::memory_order_release);
    return;
  }
  if (sink.channel && !sink.channel->offer_observer_stopped(clean)) {
    sink.records_incomplete.store(true, std::memory_order_release);
  }
}

}  // namespace quorvil::observation
