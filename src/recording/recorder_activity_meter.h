// The inactivity watchdog kept informed of a recording through the screen recorder in a batch
// mode: the program hears nothing of it itself, so a thread reads the recorder's record four
// times a second and, while it says the recording is alive, moves the watchdog's instant on and
// withdraws its warning.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "host/app_handle.h"
#include "recording/recording_watchdog.h"
#include "settings/settings_types.h"

namespace quorvil::recording {

inline constexpr std::string_view kActivityMeterThread = "recording-audio-activity";
inline constexpr std::chrono::seconds kRealtimeQuietLimit{30};

struct ActivityMeter {
  host::AppHandle app;
  std::shared_ptr<RecordingWatchdog> watchdog;
  std::function<WatchInstant()> now = [] { return std::chrono::steady_clock::now(); };
  std::chrono::milliseconds tick{250};
};

// Whether the recorder's record says a recording is alive at `now`: recording in the batch
// mode, or in realtime+batch with no realtime line for 30 seconds (or none yet).
bool recorder_recording_active(WatchInstant now);

// The thread's body: returns once the arming `arm_generation` is over.
void run_recorder_activity_meter(const ActivityMeter& meter, std::uint64_t arm_generation);

// For a recorder recording armed as `arm_generation`: the thread, named after
// kActivityMeterThread, unless the speech mode is realtime. A thread that cannot be started
// is logged and ends that arming's watchdog task at once.
void start_recorder_activity_meter(const ActivityMeter& meter, std::uint64_t arm_generation, settings::CloudSttMode mode);

}  // namespace quorvil::recording
