// The capture event relay: the one task per started capture that reads what the capture side
// reports (source states, failures, capture mismatches, live transcription dropping out),
// checks each report against the meeting being recorded, and turns it into a front-end event,
// a log line or the capture failure handling. Capture threads and supervisors never wait on
// the command and session machinery; only this task does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/capture_event.h"
#include "core/async_lock.h"
#include "core/bounded_queue.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "recording/capture_binding.h"

namespace quorvil::sessions {
class SessionManager;
}

namespace quorvil::recording {

// Fired once the recording start has completed; dropping the sender unfired ends the relay.
struct RelayStart {};
using RelayStartSender = core::QueueSender<RelayStart>;
using RelayStartReceiver = core::QueueReceiver<RelayStart>;

// The start signal, ringing the same doorbell as the events so that one wait sees both.
std::pair<RelayStartSender, RelayStartReceiver> make_relay_start_signal(const capture::CaptureEventReceiver& events);

struct CaptureEventRelay : CaptureBinding {
  // The capture failure handling, awaited before the next event is read.
  std::function<core::Task<void>(capture::SourceFailureEvent failure)> handle_failure;

  capture::CaptureEventReceiver events;
  RelayStartReceiver start;
};

// Ends when the event channel closes or the start signal is dropped unfired.
core::Task<void> run_capture_event_relay(CaptureEventRelay relay);

// {"sessionId", "input", "state"}.
core::Json source_state_payload(std::string_view session_id, const capture::SourceStateChanged& change);

}  // namespace quorvil::recording
