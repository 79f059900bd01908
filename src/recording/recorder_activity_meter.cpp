#include "recording/recorder_activity_meter.h"

#include <fmt/format.h>
#include <pthread.h>

#include <system_error>
#include <thread>

#include "core/log.h"
#include "recorder_sidecar/recorder_state.h"

namespace quorvil::recording {
namespace {

constexpr std::string_view kRecorderActivityMeterLog = "quorvil::capture::watchdog";

}  // namespace

bool recorder_recording_active(WatchInstant now) {
  auto manager = recorder_sidecar::existing_audio_manager();
  if (!manager) return false;
  std::lock_guard lock(manager->mutex);
  const auto& s = manager->state;
  if (!s.recording) return false;
  switch (s.cloud_stt_mode) {
    case settings::CloudSttMode::Batch: return true;
    case settings::CloudSttMode::Realtime: return false;
    case settings::CloudSttMode::RealtimeBatch: {
      if (!s.last_transcript_at) return true;
      if (*s.last_transcript_at > now) return false;
      return std::chrono::duration_cast<std::chrono::seconds>(now - *s.last_transcript_at) >= kRealtimeQuietLimit;
    }
  }
  return false;
}

void run_recorder_activity_meter(const ActivityMeter& meter, std::uint64_t arm_generation) {
  while (meter.watchdog->meter_wanted(arm_generation)) {
    if (recorder_recording_active(meter.now())) {
      auto withdrawn = meter.watchdog->meter_activity(arm_generation, meter.now());
      if (!withdrawn) return;
      if (*withdrawn) close_inactivity_warning_window(meter.app);
    }
    std::this_thread::sleep_for(meter.tick);
  }
}

void start_recorder_activity_meter(const ActivityMeter& meter, std::uint64_t arm_generation, settings::CloudSttMode mode) {
  if (mode == settings::CloudSttMode::Realtime) return;
  try {
    std::thread([meter, arm_generation] {
      // The kernel keeps 15 characters of a thread's name.
      pthread_setname_np(pthread_self(), std::string(kActivityMeterThread).substr(0, 15).c_str());
      run_recorder_activity_meter(meter, arm_generation);
    }).detach();
  } catch (const std::system_error& error) {
    core::log::warn(kRecorderActivityMeterLog, fmt::format("Cannot start Screenpipe inactivity meter: {}", error.what()));
    meter.watchdog->stop_task(arm_generation);
  }
}

}  // namespace quorvil::recording
