// Every time limit of a capture run, in one record so that tests can shorten them instead
// of waiting them out. The defaults are the product's.
#pragma once

#include <array>
#include <chrono>

namespace quorvil::capture {

struct CaptureLimits {
  using ms = std::chrono::milliseconds;

  ms task_join{8000};              // each capture task at shutdown
  ms abort_grace{1000};            // a task that had to be aborted
  ms stop_poll{50};                // the start watching its stop flag
  ms connect_backoff{1000};        // live connection retry: this × 2^(attempt−1)
  ms microphone_permission{45000};  // an unanswered permission question
  ms microphone_startup{30000};    // a microphone source reporting that audio flows
  ms system_startup{45000};        // a system-audio source reporting that audio flows
  ms status_interval{30000};       // the processing loop's status line
  ms encoder_write{5000};          // one write to the encoder
  ms encoder_poll{50};             // the encoder's shortest wait for more audio
  ms observation_stop{4000};       // the meeting-speakers supervisor stopping by itself
  ms observation_abort{1000};      // ... and after it was aborted
  // Source recovery: the pauses before each reopen of a failed source (and before each retry
  // of a first microphone start), and how often its waits look at the pipeline's stop flag.
  std::array<ms, 3> recovery_delays{ms{500}, ms{1000}, ms{2000}};
  ms recovery_poll{20};
  ms mismatch_poll{3000};  // asking which applications play on which output
};

}  // namespace quorvil::capture
