// The whole-monitor driver's steps as the native side judges them over the case record: the
// step names, what the running capture and the saved meeting show, and the rules that confirm a
// step. A step that is not confirmed yet changes nothing; the driver asks again. The meeting is
// verified outside the record's lock: the caller asks `meeting_check_for` under the lock, runs
// `check_case_meeting` unlocked, and hands the outcome to `advance_whole_monitor_step`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "capture/kept_pcm.h"
#include "core/error.h"
#include "core/record.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/recording_ui/recording_ui_steps.h"

namespace quorvil::selfcheck {

enum class WholeMonitorStep : std::uint8_t {
  Ready,
  Started,
  AiEnabled,
  ManualSaved,
  BeforeSpeech,
  Restored,
  Finished,
  Reloaded,
  Finish,
  Fail,
};

constexpr auto json_variants(WholeMonitorStep) {
  using S = WholeMonitorStep;
  return core::variants<S>("WholeMonitorStep",
                           {{S::Ready, "ready"},
                            {S::Started, "started"},
                            {S::AiEnabled, "ai_enabled"},
                            {S::ManualSaved, "manual_saved"},
                            {S::BeforeSpeech, "before_speech"},
                            {S::Restored, "restored"},
                            {S::Finished, "finished"},
                            {S::Reloaded, "reloaded"},
                            {S::Finish, "finish"},
                            {S::Fail, "fail"}});
}

// What the meeting verification needs, copied from the record: the meeting, the display size,
// the approved rasters and, for a reload, the stored proof.
struct MeetingCheck {
  std::filesystem::path root;
  std::int64_t account = 0;
  std::string session_id;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::set<std::string> approved_rasters;
  std::optional<sealed_case::Proof> stored_proof;
};

// The verified meeting's proof and its saved WAV audio (empty for a reload, which compares
// proofs only).
struct CheckedMeeting {
  sealed_case::Proof proof;
  std::string wav_pcm;
};

struct WholeMonitorEvidence {
  std::optional<RunningCapture> capture;
  // The outcome of check_case_meeting, when meeting_check_for asked for one.
  std::optional<core::Result<CheckedMeeting>> meeting;
};

// The check a finished or reloaded step at its counter needs once what the page shows allows it
// to be confirmed; none otherwise, and none when the record lacks what the check needs (the
// step then fails with its code).
std::optional<MeetingCheck> meeting_check_for(const sealed_case::WholeMonitorCaseState& state, WholeMonitorStep step,
                                              const sealed_case::WholeMonitorSnapshot& seen, bool capture_present);

// The stored meeting verified and condensed; with no stored proof also its WAVs in the sessions
// root read back. Reads only; fails with the verification's or the WAV check's code.
core::Result<CheckedMeeting> check_case_meeting(const MeetingCheck& check);

// Keeps `seen` as the latest snapshot, then judges `step`: `fail` fails at once, a visible error
// fails, every step but `ready` and `restored` must be at its counter; a confirmed step applies
// its effect and moves the counter by one (`ready` only from 0, `finish` never). The caller
// records a failure in the case. Codes: "whole_monitor_driver_failed",
// "whole_monitor_error_visible", "whole_monitor_checkpoint_order", "whole_monitor_session_missing",
// "whole_monitor_state_missing", "whole_monitor_proof_missing", "whole_monitor_reload_changed",
// the playback marker reader's and the meeting check's.
core::Result<StepVerdict> advance_whole_monitor_step(sealed_case::WholeMonitorCaseState& state, WholeMonitorStep step,
                                                     const sealed_case::WholeMonitorSnapshot& seen,
                                                     const WholeMonitorEvidence& evidence);

}  // namespace quorvil::selfcheck
