// The recording inactivity watchdog: a recording with no speech and, while live transcription
// is not delivering, no audible audio for ten minutes is paused. One minute before, the user
// is warned ("recording:inactivity_warning"; in incognito mode in a small window of its own)
// and may keep the recording going. The watchdog shares its one mutex with the transcript
// guard, which also reports speech and withdraws the warning.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/bounded_queue.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "live_transcription/transcript_guard.h"

namespace quorvil::host {
class TransitionLock;
}

namespace quorvil::capture {
struct AudioPipelineHandle;
}

namespace quorvil::recording {

using WatchInstant = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::seconds kWatchdogTick{1};
inline constexpr std::chrono::seconds kInactivityLimit{600};
inline constexpr std::chrono::seconds kWarningLead{60};
inline constexpr std::chrono::seconds kLiveDeliveryWindow{29};
inline constexpr std::string_view kInactivityWarningWindow = "recording-inactivity-warning";
inline constexpr std::string_view kInactivityWarningEvent = "recording:inactivity_warning";
inline constexpr std::string_view kWarningNoLongerActive = "This recording warning is no longer active";

// The monotonic clock and the wall clock the watchdog reads; tests drive their own.
class WatchdogClock {
 public:
  virtual ~WatchdogClock() = default;
  virtual WatchInstant now() const { return std::chrono::steady_clock::now(); }
  virtual std::uint64_t unix_millis_now() const;
};

struct InactivityWarning {
  std::string session_id;
  std::uint64_t deadline_ms = 0;  // wall-clock Unix milliseconds
  WatchInstant activity_at;       // the activity instant when the warning opened
  WatchInstant deadline;
};

// {"sessionId", "deadlineMs"}.
core::Json inactivity_warning_json(const InactivityWarning& warning);

// Where the watchdog reaches the rest of the application. Every member may be empty in tests
// that do not need it.
struct WatchdogEnvironment {
  host::AppHandle app;
  std::shared_ptr<WatchdogClock> clock = std::make_shared<WatchdogClock>();
  host::TransitionLock* transition_lock = nullptr;
  // The running capture's audio activity (pipeline_audio_activity), when one runs.
  std::function<std::optional<WatchInstant>()> pipeline_activity;
  std::function<bool()> incognito;
  // The watched meeting is still the current one and recording.
  std::function<core::Task<bool>(std::string session_id)> still_recording;
  // The pause body, run while the transition lock is held; true when the pause succeeded.
  std::function<core::Task<bool>()> pause_recording;
};

// Owned by a shared pointer (the managed state): its tasks and window work hold it.
class RecordingWatchdog : public std::enable_shared_from_this<RecordingWatchdog> {
 public:
  explicit RecordingWatchdog(std::shared_ptr<live_transcription::TranscriptGuardState> guard =
                                 std::make_shared<live_transcription::TranscriptGuardState>());

  // The transcript guard's view of this state (same mutex).
  const std::shared_ptr<live_transcription::TranscriptGuardState>& guard() const { return m_guard; }

  // Arming (a recording starts or resumes) and disarming (it stops or pauses): both advance
  // the generation, withdraw the warning and end the running task. Arming spawns a new one.
  // Arming answers its generation.
  std::uint64_t arm(std::string session_id, WatchdogEnvironment env);
  void disarm(const WatchdogEnvironment& env);
  // The state part of arming, without a task: the new generation (tests drive run_turn). The
  // guard closes a withdrawn warning through `app`.
  std::uint64_t arm_state(std::string session_id, WatchInstant now, host::AppHandle app);

  // One turn of the task of `arm_generation`; false when the task is to end.
  core::Task<bool> run_turn(std::uint64_t arm_generation, WatchdogEnvironment env);

  std::uint64_t arm_generation() const;
  std::optional<InactivityWarning> open_warning() const;
  std::optional<WatchInstant> last_activity() const;
  // Records activity now (tests and the processing side use the guard directly).
  void note_activity(WatchInstant at);

  // For an activity meter started with arming `arm_generation`: whether that arming is still
  // the armed one.
  bool meter_wanted(std::uint64_t arm_generation) const;
  // The meter saw activity at `at`: none when its arming is over; otherwise the instant moves
  // to `at` and the open warning, if any, is withdrawn (true: its window is to be closed).
  std::optional<bool> meter_activity(std::uint64_t arm_generation, WatchInstant at);
  // Ends the task of `arm_generation` when that arming is still the armed one.
  void stop_task(std::uint64_t arm_generation);

  // `keep_recording_after_inactivity`: withdraws the warning the user answered when it is
  // still the open one.
  core::Task<core::Status> keep_recording(std::string session_id, std::uint64_t deadline_ms, WatchdogEnvironment env);

 private:
  enum class Decision { Nothing, Show, Close, Pause };
  std::optional<InactivityWarning> open_warning_locked() const;
  void show_warning(const InactivityWarning& warning, const WatchdogEnvironment& env);
  core::Task<bool> try_pause(std::uint64_t arm_generation, const WatchdogEnvironment& env);

  std::shared_ptr<live_transcription::TranscriptGuardState> m_guard;
  // Under m_guard->mutex.
  std::uint64_t m_arm_generation = 0;
  std::optional<InactivityWarning> m_warning;
  std::optional<bool> m_shown_incognito;
  core::QueueSender<bool> m_stop;  // ends the running task
};

// The audio activity the capture contributes: none while live transcription delivers (its last
// transcript at most 29 whole seconds old and its consumer running), else the last audible
// instant.
std::optional<WatchInstant> pipeline_audio_activity(const capture::AudioPipelineHandle& handle, WatchInstant now);
// The same from a reader that keeps only the capture's shared parts (no hold on its slot).
std::function<std::optional<WatchInstant>()> pipeline_activity_reader(const capture::AudioPipelineHandle& handle);

// Emits "recording:inactivity_warning" with null and closes the warning window.
void close_inactivity_warning_window(const host::AppHandle& app);

// The pending warning for `get_recording_inactivity_warning`: the JSON record or null.
core::Json get_recording_inactivity_warning(const host::AppHandle& app);

// The command `keep_recording_after_inactivity`.
core::Task<core::Status> keep_recording_after_inactivity(host::AppHandle app, std::string session_id,
                                                         std::uint64_t deadline_ms);

}  // namespace quorvil::recording
