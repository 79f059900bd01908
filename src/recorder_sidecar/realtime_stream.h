// The recorder's live transcript: a task that keeps a websocket to /ws/events open while the
// recording runs, turns each transcription event into a line, journals final lines and sends
// every line to the front end.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/one_shot.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "live_transcription/live_transcript_queue.h"
#include "recorder_sidecar/recorder_state.h"

namespace quorvil::recorder_sidecar {

struct RealtimeTimings {
  std::chrono::milliseconds reconnect_delay{750};
  std::chrono::milliseconds read_timeout{30000};
};

struct RealtimeStream {
  host::AppHandle app;
  std::shared_ptr<SharedAudioManager> manager;
  // The meeting's lines; final lines are appended before they are shown.
  std::shared_ptr<live_transcription::LiveTranscriptLines> lines;
  std::string url;  // "ws://127.0.0.1:3030/ws/events"
  RealtimeTimings timings;
};

core::Task<void> run_realtime_loop(RealtimeStream stream, core::OneShotReceiver cancel);

// One text frame: logged, read, arbitrated, guarded and emitted.
void handle_realtime_frame(const RealtimeStream& stream, const std::optional<std::string>& meeting_id,
                           const std::string& frame);

}  // namespace quorvil::recorder_sidecar
