// Meeting detection as the program holds it: the detection state with whether the sound
// server tells streams apart, the status sent to the front end as "meeting:detection", the
// reset of every suggestion, and whether the person is busy with a meeting or a chat.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>

#include "core/clock.h"
#include "core/runtime.h"
#include "detection/detection_status.h"
#include "detection/detection_tick.h"
#include "detection/meeting_detection.h"
#include "host/app_handle.h"

namespace quorvil::detection_commands {

inline constexpr std::string_view kDetectionEvent = "meeting:detection";

// The managed state. The clocks are the system's unless a test sets its own.
struct MeetingDetectionState {
  detection::MeetingDetection detection;
  // The latest answer of the sound server; kept by the detection poll.
  std::atomic<bool> supported{false};
  std::function<detection::Instant()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<core::SystemTime()> wall_now = [] { return core::now_utc(); };
  // Runs on the main thread after each status sent: the suggestion window follows it.
  std::function<void(const host::AppHandle&, MeetingDetectionState&)> follow_status;
};

// A copy of the settings' meeting detection preferences; the defaults without settings.
detection::MeetingDetectionPreferences meeting_detection_preferences(const host::AppHandle& app);

detection::MeetingDetectionStatus meeting_detection_status(const host::AppHandle& app, MeetingDetectionState& state);

// Sends the status to every web view and has the suggestion window follow it; failures are
// dropped (the next change sends again).
void emit_meeting_detection_snapshot(const host::AppHandle& app, MeetingDetectionState& state);

// Clears the microphone prompt, the calendar prompt and the suggestion being started, then
// sends the status. The calls followed and the offers made are kept.
void reset_meeting_detection_state(const host::AppHandle& app, MeetingDetectionState& state);

// Recording or paused: recording; processing, executing or a transcription retry: busy;
// else busy while a chat turn runs.
core::Task<detection::DetectionBusy> detection_busy_state(host::AppHandle app);

}  // namespace quorvil::detection_commands
