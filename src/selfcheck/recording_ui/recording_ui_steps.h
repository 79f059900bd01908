// The recording UI driver's steps as the native side judges them: the step names, the caller
// the driver command answers, and the rules that confirm a step from the case record, the
// running capture and its PCM. A step that is not confirmed yet changes nothing; the driver
// asks again.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "capture/audio_pipeline_state.h"
#include "capture/capture_failure.h"
#include "capture/kept_pcm.h"
#include "core/error.h"
#include "core/record.h"
#include "host/caller.h"
#include "sealed_case/recording_ui_case.h"

namespace quorvil::selfcheck {

enum class RecordingUiStep : std::uint8_t {
  Ready,
  Started,
  AiEnabled,
  ManualSaved,
  BeforeSpeech,
  Paused,
  PausedSpeech,
  Resumed,
  AfterSpeech,
  Finished,
  Reloaded,
  Finish,
  Fail,
};

// Indexed by the step's number.
inline constexpr std::array<std::string_view, 13> kRecordingUiStepNames = {
    "ready",  "started",       "ai_enabled", "manual_saved", "before_speech", "paused", "paused_speech",
    "resumed", "after_speech", "finished",   "reloaded",     "finish",        "fail"};

inline constexpr std::uint64_t kManualCountLimit = 10;
inline constexpr std::chrono::seconds kPauseSettle{2};
inline constexpr std::string_view kChatbotLabel = "chatbot";

// A step is sent as its name.
constexpr auto json_variants(RecordingUiStep) {
  core::EnumSpec<RecordingUiStep, kRecordingUiStepNames.size()> wire{"RecordingUiStep", {}};
  for (std::size_t i = 0; i < kRecordingUiStepNames.size(); ++i)
    wire.variants[i] = {static_cast<RecordingUiStep>(i), kRecordingUiStepNames[i]};
  return wire;
}

// The chatbot window showing one of the application's own pages.
bool recording_ui_caller_allowed(const host::CallingWindow& window);

// What a capture pipeline of the process shows while the step is judged; none when none runs.
struct RunningCapture {
  std::optional<capture::CaptureSource> source;  // none for a capture not made by a start
  bool realtime_and_batch = false;
  std::shared_ptr<capture::KeptPcm> buffer;
};

// The capture in the locked pipeline slot; none when the slot is empty or its stop flag is
// raised (a stopping capture is no longer the one the driver's Start began).
std::optional<RunningCapture> running_capture_of(const capture::AudioPipelineState::Locked& slot);

struct StepEvidence {
  std::optional<RunningCapture> capture;
  std::chrono::steady_clock::time_point now;
};

// A capture phase to publish for the check root once the step is confirmed; none for most.
struct StepVerdict {
  bool confirmed = false;
  std::optional<std::string_view> capture_phase;
};

// Keeps `seen` as the latest snapshot, then judges `step`: `fail` fails at once, a visible error
// fails, every step but `ready` must be the counter's; a confirmed step applies its effect and
// moves the counter (`ready` from 0 to 1, `started` to `reloaded` by one with the transition
// time, `finish` not at all). The caller records a failure in the case. Codes:
// "recording_ui_driver_failed", "recording_ui_error_visible", "recording_ui_checkpoint_order",
// "recording_ui_paused_capture_changed", "recording_ui_session_missing",
// "recording_ui_after_references_unavailable", "recording_ui_contract_failed", the playback
// marker reader's, the meeting verification's, the WAV check's, and
// "recording_ui_capture_unreadable" (the kept PCM is missing or cannot be read back).
core::Result<StepVerdict> advance_recording_ui_step(sealed_case::RecordingUiCaseState& state, RecordingUiStep step,
                                                     const sealed_case::RecordingUiSnapshot& seen,
                                                     const StepEvidence& evidence);

}  // namespace quorvil::selfcheck
