// The recording step of the capture check: known speech recorded through the production start
// and finish of a real recording in the check's isolated root, and every stage a user's
// recording goes through verified, from the running capture to the meeting as the front end
// reloads it. Findings go into the recording report; the answer is the finished meeting's
// three digests or one snake_case code.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sealed_case/live_transcript_observer.h"
#include "selfcheck/recording/recording_report.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"

namespace quorvil::selfcheck::recording {

inline constexpr std::string_view kSpeechTextFile = "recording-speech.txt";
inline constexpr std::string_view kSpeechAudioFile = "recording-speech.aiff";
inline constexpr std::string_view kSpeechReferenceFile = "recording-speech-reference.pcm";
inline constexpr std::string_view kPlaybackMarkerFile = "recording-playback-done.json";

// The check's waits; the defaults are the product's, a test shortens the ones it runs into.
struct RecordingCheckLimits {
  std::chrono::milliseconds start{65000};
  std::chrono::milliseconds playback{90000};
  std::chrono::milliseconds human_speech{300000};
  std::chrono::milliseconds live_line{30000};
  std::chrono::milliseconds finish{300000};
  // After the outside player's marker, for the last of its audio to reach the capture.
  std::chrono::milliseconds playback_settle{500};
};

// Records a named phase of the capture check for the outside runner, or refuses with a code.
using CapturePhaseRecorder = std::function<core::Status(const std::filesystem::path& root, std::string_view phase)>;

struct RecordingCheckRun {
  std::filesystem::path root;
  CaptureSource source = CaptureSource::Mix;
  std::string meeting_name;
  std::shared_ptr<sealed_case::LiveTranscriptObserverSlot> observer;
  host::AppHandle app;
  CapturePhaseRecorder record_phase;
  RecordingCheckLimits limits;
};

// What the caller learns besides the report, also when the run fails.
struct RecordingCheckOutputs {
  bool timed_out = false;
  std::optional<std::string> meeting_id;
  std::shared_ptr<std::atomic<bool>> stop_flag;
};

struct RecordingDigests {
  std::string transcript;
  std::string summary;
  std::string wav;
};

core::Task<core::Result<RecordingDigests>> mounted_recording_check(RecordingCheckRun run, Report& report,
                                                                   RecordingCheckOutputs& outputs);

// The stored meeting read back as the front end reloads it; the run's last step.
core::Task<core::Result<RecordingDigests>> read_back_recorded_session(std::string meeting_id, host::AppHandle app,
                                                                      Report& report);

enum class OwnedStartFailure { TimedOut, Failed, NoMeeting };
// The production start command as the front end runs it, for a meeting named `meeting_name`
// with no other option, within `limit`: the new meeting's id.
core::Task<std::expected<std::string, OwnedStartFailure>> start_meeting_within(host::AppHandle app,
                                                                              std::string meeting_name,
                                                                              std::chrono::milliseconds limit);

// A reloaded meeting as the load command answers it: its transcript written as the stored
// lines are, and whether it has no context files and a finished state (ready or completed).
struct ReloadedMeeting {
  std::optional<std::string> transcript;
  bool no_context_files = false;
  bool completed = false;
};
ReloadedMeeting read_reloaded_meeting(const core::Json& data);

// The lines' texts in order, one space between them.
std::string joined_line_texts(const std::vector<storage::TranscriptLine>& lines);

// The human passage counts as heard once the live text shows at least two of its keywords and
// the capture gained at least a second of audio since the step began, louder than 99
// millionths of full scale.
bool human_speech_heard(int keywords, std::uint64_t added_bytes, std::uint64_t level_microunits);

// The meeting id is 1 to 200 letters, digits, "-" or "_", and its folder as `store` resolves it
// lies in the check root's own "sessions" area of the active account.
bool is_check_session_isolated(const std::filesystem::path& root, const storage::StorageRoot& store,
                               std::string_view meeting_id);
// The same, and the active account is `account`.
bool is_check_session_isolated(const std::filesystem::path& root, const storage::StorageRoot& store,
                               std::string_view meeting_id, std::int64_t account);

}  // namespace quorvil::selfcheck::recording
