// A recording through the screen recorder, from its start to the drain of its lines: the
// start claims the recorder record, starts the recorder with the speech settings, waits until
// it answers healthy and starts the realtime stream; the drain stops it and answers the lines
// it holds.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "recorder_sidecar/batch_rows.h"
#include "recorder_sidecar/realtime_stream.h"
#include "recorder_sidecar/recorder_state.h"
#include "core/toml_document.h"
#include "settings/settings_types.h"

namespace quorvil::recorder_sidecar {

inline constexpr std::string_view kRecordingAlreadyInProgress = "Recording already in progress";

struct HealthTimings {
  std::chrono::milliseconds limit{30000};
  std::chrono::milliseconds grace{3000};
  std::chrono::milliseconds pause{300};
  // One request never holds the wait past its overall limit.
  std::chrono::milliseconds request_limit{2000};
};

// The health wait over a started recorder: success, or the start's failure text.
core::Task<core::Status> wait_for_recorder_health(core::ChildProcess& child, const HealthTimings& timings);

// The emit_partials switch: ASR_EMIT_PARTIALS, else [asr].emit_partials, else true.
bool resolve_emit_partials(const core::TomlDocument& key_file);

// The start's own inputs, replaceable by tests.
struct StartTimings {
  HealthTimings health;
  RealtimeTimings realtime;
  BatchTimings batch = batch_timings();
};

// `asr` is the speech settings as the recording reads them; the meeting's own language
// replaces its primary language.
core::Task<core::Status> start_recording(host::AppHandle app, settings::AsrTranscriptionSettings asr,
                                         StartTimings timings = {});

// After the pause or the finish: ends the stream and the poller, asks the recorder for the
// batch rows it still adds until it has no more, stops it and answers its lines (the batch
// lines, else the final realtime lines, else the latest partials).
core::Task<DrainedLines> stop_and_drain_for_session(host::AppHandle app, BatchTimings timings = batch_timings());

// The drain's rows as lines, in their order: cleaned, empty texts and repeats left out; each
// keeps its row's time since `started_at_ms` (`now_ms` for an unreadable one).
std::vector<SidecarLine> batch_lines_of(const std::vector<RawBatchRow>& rows, std::int64_t started_at_ms,
                                        std::int64_t now_ms);

}  // namespace quorvil::recorder_sidecar
