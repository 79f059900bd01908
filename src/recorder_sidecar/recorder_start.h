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
};

// `asr` is the speech settings as the recording reads them; the meeting's own language
// replaces its primary language.
core::Task<core::Status> start_recording(host::AppHandle app, settings::AsrTranscriptionSettings asr,
                                         StartTimings timings = {});

// After the pause or the finish: ends the stream and the recorder and answers its lines
// (the final lines, else the latest partials).
core::Task<std::vector<SidecarLine>> stop_and_drain_for_session(host::AppHandle app);

}  // namespace quorvil::recorder_sidecar
