// The participant observer's run as a capture starts it, for the observer benchmarks: on the
// real clock, from now, at epoch 1 and not paused, with no stop flag raised, journaling into
// `sink` through `supervision`'s readers.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include "observation/participant_observer.h"

namespace quorvil::bench {

inline observation::ParticipantObserverRun observer_run(std::shared_ptr<observation::ObservationSink> sink,
                                                        std::shared_ptr<observation::ReaderSupervisor> supervision) {
  observation::ParticipantObserverRun run;
  run.sink = std::move(sink);
  run.capture_run = "bench";
  run.origin = std::chrono::steady_clock::now();
  run.state = std::make_shared<std::atomic<std::uint64_t>>(2);
  run.stop = {std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false)};
  run.supervision = std::move(supervision);
  run.clock = observation::steady_observer_clock();
  return run;
}

}  // namespace quorvil::bench
