// The one task of a capture run that talks to the realtime service: paced audio messages,
// provider frames turned into updates, reconnection after a lost connection with a capped
// backlog, a forced commit for long speech, and the closing flush, commit and drain.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/live_link.h"
#include "capture/shared_state.h"
#include "live_transcription/live_asr_socket.h"
#include "live_transcription/live_transcript_queue.h"

namespace quorvil::live_transcription {

struct LiveAsrTiming {
  std::chrono::milliseconds flush_interval{250};
  std::chrono::milliseconds drain_window{5000};
  std::chrono::seconds status_period{60};
  // After each failed reconnection, as long as the outage lasts.
  std::chrono::milliseconds reconnect_delay{800};
};

struct LiveAsrSessionInputs {
  std::shared_ptr<LiveAsrSocket> socket;  // the connection made by the pipeline start
  LiveAsrConnector connect;               // for every reconnection
  std::uint32_t sample_rate = 16000;
  capture::LiveAudioReceiver audio;
  LiveTranscriptSender updates;
  std::shared_ptr<std::atomic<bool>> active;
  std::shared_ptr<capture::SharedOptionalInstant> last_update;
  LiveAsrTiming timing;
};

// Returns the exit reason.
core::Task<std::string> run_live_asr_session(LiveAsrSessionInputs inputs);

}  // namespace quorvil::live_transcription
