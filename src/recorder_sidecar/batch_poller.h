// The recorder's batch transcript while it records: the watermarks the start takes of its
// tables, and the task that reads the rows added after them every few seconds, keeps them for
// the drain, journals them and sends each to the front end as a final line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "core/one_shot.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "live_transcription/live_transcript_queue.h"
#include "live_transcription/transcript_text.h"
#include "recorder_sidecar/batch_rows.h"
#include "recorder_sidecar/recorder_lines_event.h"
#include "recorder_sidecar/recorder_state.h"

namespace quorvil::recorder_sidecar {

// The start's batch half: the probe, then up to `watermark_attempts` tries of both watermarks;
// a recorder that never answers leaves the record without watermarks (and its batch empty).
core::Task<void> capture_initial_watermarks(SharedAudioManager& manager, const BatchTimings& timings);

struct BatchPoller {
  host::AppHandle app;
  std::shared_ptr<SharedAudioManager> manager;
  // The meeting's lines; a row's line is journaled before it is shown.
  std::shared_ptr<live_transcription::LiveTranscriptLines> lines;
  std::chrono::milliseconds interval{5000};
};

core::Task<void> run_batch_poller(BatchPoller poller, core::OneShotReceiver cancel);

// A row of one cycle that is to be shown.
struct PolledLine {
  RecorderTranscriptLinePayload payload;
  std::int64_t row_id = 0;
  std::int64_t started_at_ms = 0;
};

// One cycle's rows, under the record's lock: the cursor moved to their highest id (even when
// every row is skipped), each new non-empty row kept for the drain and, unless `guard` finds
// it a recent repeat, answered to be shown. `now_ms` stands in for an unreadable row time.
std::vector<PolledLine> take_polled_rows(AudioManager& state, live_transcription::TranscriptHistory& guard,
                                         const std::vector<RawBatchRow>& rows, std::int64_t now_ms);

}  // namespace quorvil::recorder_sidecar
