// The capture event relay of a started recording, with the capture failure handling bound to
// the recording's own state: the capture slot, the generation, the control lock, the
// transcript autosave, the power assertion and the UI flag.
#pragma once

#include <cstdint>
#include <string>

#include "host/app_handle.h"
#include "recording/capture_event_relay.h"
#include "recording/capture_failure_handling.h"

namespace quorvil::recording {

// Spawns the relay; it waits for `start` before it publishes a lost live transcription.
// `info`: the capture's source and speech mode; the rest is sampled here.
void spawn_capture_event_relay(const host::AppHandle& app, const std::string& session_id, std::uint64_t generation,
                               CaptureStartInfo info, capture::CaptureEventReceiver events,
                               RelayStartReceiver start);

}  // namespace quorvil::recording
