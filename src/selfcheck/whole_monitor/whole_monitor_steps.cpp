/*
 * Judges the steps a driver reports against the case record and decides whether each one is
 * confirmed, still waiting or failed. A call enters at `advance_whole_monitor_step`, which keeps
 * the snapshot, tests the step's counter and passes it to `judge`; the step's own rule then reads
 * the snapshot, the report and the evidence. The counter `case_step` ties the calls together, and
 * effects of one step feed later ones: the capture buffer kept at the start is marked at the
 * manual save and searched for speech after that mark, and the proof kept at the finish is
 * compared after the reload. For the finished and reloaded steps, `meeting_check_for` and
 * `check_case_meeting` must run first, since their outcome arrives as evidence.
 */
#include "selfcheck/whole_monitor/whole_monitor_steps.h"

#include <algorithm>
#include <array>
#include <vector>

#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording/recording_wavs.h"
#include "selfcheck/recording/speech_match.h"
#include "selfcheck/recording_ui/recording_ui_stimuli.h"
#include "selfcheck/whole_monitor/meeting_proof.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck {
namespace {

using sealed_case::WholeMonitorCaseState;
using sealed_case::WholeMonitorSnapshot;
using Step = WholeMonitorStep;

// Converting -1 to an unsigned type gives its largest value, so the read is asked for everything
// from the mark onwards.
constexpr std::size_t kReadAll = static_cast<std::size_t>(-1);

// The counter each step is sent at, by the step's number; none for the steps judged at any.
constexpr std::array<std::optional<std::uint64_t>, 10> kStepCounter = {
    std::nullopt, 1, 2, 3, 4, std::nullopt, 8, 9, 10, std::nullopt};

core::Result<StepVerdict> confirmed(std::optional<std::string_view> phase = std::nullopt) {
  return StepVerdict{.confirmed = true, .capture_phase = phase};
}
core::Result<StepVerdict> waiting() { return StepVerdict{}; }

// All four quarters of the before stimulus in what was captured after the mark, the mark capped
// at the buffer's length; false without a buffer, a reference or a readable buffer.
bool before_speech_heard(const WholeMonitorCaseState& state) {
  if (!state.capture_buffer || !state.before_speech_reference) return false;
  // With a mark of 5000 and a buffer of 3000 bytes the read starts at 3000, so it never starts
  // past the end.
  const std::uint64_t mark = std::min(state.capture_mark, state.capture_buffer->size());
  std::vector<std::uint8_t> bytes;
  if (state.capture_buffer->read(mark, kReadAll, bytes) != capture::PcmRead::Ok) return false;
  // A view over `bytes` without a copy, so it is valid only while that vector lives and stays
  // unchanged.
  const std::string_view captured(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return recording::count_speech_quarters(*state.before_speech_reference, captured,
                                          recording::kRecordingQuarterHorizon) == 4;
}

// Confirmed at three counters. At 0 it needs a page ready to start and a case that is no readback,
// and moves the counter to 1 itself. At 1 a repeated `ready` is confirmed again without any
// effect. At 9, where the reloaded step is due, it only notes the mounted page and leaves the
// counter alone.
bool ready_step(WholeMonitorCaseState& state, const WholeMonitorSnapshot& seen) {
  const bool first = state.case_step == 0 && seen.start_ready && !state.readback;
  if (!state.mounted_ready || !(first || state.case_step == 1 || state.case_step == 9)) return false;
  if (state.case_step == 0 || state.case_step == 9) state.report.ui_mounted = true;
  if (state.case_step == 0) state.case_step = 1;
  return true;
}

// All conditions are tested before the first write, so a waiting start leaves the report
// untouched. The variant decides both the source the capture must have and which report flag
// records it: `source_matches` for the system variant, `default_mix` otherwise.
bool started_step(WholeMonitorCaseState& state, const WholeMonitorSnapshot& seen, const WholeMonitorEvidence& evidence) {
  const auto& capture = evidence.capture;
  const auto source = state.system_variant ? capture::CaptureSource::System : capture::CaptureSource::Mix;
  if (!seen.recording_controls || !capture || !capture->realtime_and_batch || capture->source != source ||
      state.report.starts != 1)
    return false;
  state.report.default_mix = !state.system_variant;
  if (state.system_variant) state.report.source_matches = true;
  // Kept for the later steps: the manual save takes its mark from this buffer, and the before
  // speech is looked for in it.
  state.capture_buffer = capture->buffer;
  return true;
}

bool before_speech_step(WholeMonitorCaseState& state, const WholeMonitorSnapshot& seen, bool played) {
  const auto& report = state.report;
  // The speech search comes last because it copies and scans the captured audio; the cheaper tests
  // spare that work while the page or the report is still behind.
  if (!played || !seen.transcript_visible || report.ai_references == 0 || state.decided_references.empty() ||
      report.final_speech_events == 0 || !before_speech_heard(state))
    return false;
  state.report.before_speech_complete = true;
  return true;
}

// The counter is tested here and not through `kStepCounter`, so a `restored` sent at another
// counter waits instead of failing with the checkpoint order code.
bool restored_step(WholeMonitorCaseState& state, const WholeMonitorSnapshot& seen) {
  return state.case_step == 7 && state.report.restored_position && state.samples_after_restore >= 2 &&
         seen.recording_controls;
}

// Shared by the two meeting steps and `meeting_check_for`, which reads the display's size only
// after this test has held.
bool verification_ready(const WholeMonitorCaseState& state) {
  return state.display && !state.approved_rasters.empty();
}

core::Result<StepVerdict> finished_step(WholeMonitorCaseState& state, const WholeMonitorSnapshot& seen,
                                        const WholeMonitorEvidence& evidence) {
  if (seen.recording_controls || !seen.summary_visible || state.report.finishes != 1 || evidence.capture)
    return waiting();
  // These two failures must come before the test for a missing meeting. `meeting_check_for` asks
  // for no check when the session, display or rasters are absent, so with the order reversed the
  // step would wait without end instead of reporting its code.
  if (!state.session_id) return check_failure("whole_monitor_session_missing");
  if (!verification_ready(state)) return check_failure("whole_monitor_state_missing");
  // The record changed between the check and now: judged again at the next call.
  if (!evidence.meeting) return waiting();
  // A check that ran and failed ends the step with its own error; only a check that was not run
  // makes it wait.
  const auto& meeting = QV_TRY(*evidence.meeting);
  // Audio that does not match the expected capture makes the step wait, so a later call with a
  // newly read WAV can still confirm it.
  if (!recording::wav_begins_with_capture(meeting.wav_pcm, state.expected_capture)) return waiting();
  state.report.summary_saved = state.report.wav_matches_capture = state.report.history_matches = true;
  // The reloaded step compares against this proof, and its presence is what makes
  // `meeting_check_for` ask for the reload check.
  state.stored_proof = meeting.proof;
  return confirmed();
}

core::Result<StepVerdict> reloaded_step(WholeMonitorCaseState& state, const WholeMonitorSnapshot& seen,
                                        const WholeMonitorEvidence& evidence) {
  if (!seen.summary_visible || !seen.image_rendered || !seen.image_matches || state.report.loads != 1)
    return waiting();
  if (!state.stored_proof) return check_failure("whole_monitor_proof_missing");
  if (!verification_ready(state)) return check_failure("whole_monitor_state_missing");
  // The record changed between the check and now: judged again at the next call.
  if (!evidence.meeting) return waiting();
  const auto& meeting = QV_TRY(*evidence.meeting);
  // Unlike the WAV comparison at the finish, a differing proof fails at once: the reload has to
  // show the same meeting as was proven before it.
  if (!same_proof(meeting.proof, *state.stored_proof)) return check_failure("whole_monitor_reload_changed");
  state.report.history_matches = state.report.screenshot_rendered = state.report.reload_matches = true;
  return confirmed();
}

// The report is judged with the finish's effect applied; a report that misses the contract keeps
// the phase and the clean-up flag and stays not passed.
bool finish_step(WholeMonitorCaseState& state) {
  state.report.phase = "complete";
  state.report.cleanup_complete = state.report.passed = true;
  // The contract is tested on a report that already says complete and passed, so `passed` has to
  // be taken back when it is refused. The counter stays at 10, which lets the driver send `finish`
  // again.
  if (!whole_monitor_report_accepts(state.report, state.readback, state.system_variant)) {
    state.report.passed = false;
    return false;
  }
  state.finished = true;
  return true;
}

core::Result<StepVerdict> judge(WholeMonitorCaseState& state, Step step, const WholeMonitorSnapshot& seen,
                                const WholeMonitorEvidence& evidence) {
  const auto& report = state.report;
  switch (step) {
    case Step::Ready:
      return ready_step(state, seen) ? confirmed() : waiting();
    case Step::Started:
      return started_step(state, seen, evidence) ? confirmed() : waiting();
    case Step::AiEnabled:
      if (!seen.ai_checked || report.ai_enables != 1 || !report.default_zav || report.samples_visible < 2)
        return waiting();
      return confirmed();
    case Step::ManualSaved:
      if (seen.manual_count != 1 || report.manual_captures != 1) return waiting();
      // Audio captured up to this moment is left out of the search for the before speech. Without
      // a buffer the mark is 0, which has no effect because that search then answers false.
      state.capture_mark = state.capture_buffer ? state.capture_buffer->size() : 0;
      return confirmed("whole_monitor_before_speech_ready");
    case Step::BeforeSpeech: {
      // An error from reading the marker fails the step, while a marker that says not played only
      // makes it wait.
      const bool played = QV_TRY(read_recording_ui_playback_marker(state.root, Stimulus::Before));
      return before_speech_step(state, seen, played) ? confirmed() : waiting();
    }
    case Step::Restored:
      return restored_step(state, seen) ? confirmed() : waiting();
    case Step::Finished:
      return finished_step(state, seen, evidence);
    case Step::Reloaded:
      return reloaded_step(state, seen, evidence);
    case Step::Finish:
      return finish_step(state) ? confirmed() : waiting();
    case Step::Fail:
      // `advance_whole_monitor_step` answers `fail` before it gets here; the case keeps the switch
      // complete and shares the failure below.
      break;
  }
  return check_failure("whole_monitor_driver_failed");
}

}  // namespace

std::optional<MeetingCheck> meeting_check_for(const WholeMonitorCaseState& state, Step step,
                                              const WholeMonitorSnapshot& seen, bool capture_present) {
  if (!verification_ready(state)) return std::nullopt;
  // The values are copied out of the record, so the check can run after the caller has released
  // the lock.
  MeetingCheck check{.root = state.root,
                     .account = state.account,
                     .width = state.display->width,
                     .height = state.display->height,
                     .approved_rasters = state.approved_rasters};
  // Repeats the counter and page conditions of `finished_step`, so the costly verification runs
  // only when its outcome can decide the step. The two lists have to change together, as do those
  // of the reload below.
  if (step == Step::Finished && state.case_step == 8 && !seen.recording_controls && seen.summary_visible &&
      state.report.finishes == 1 && !capture_present && state.session_id) {
    check.session_id = *state.session_id;
    return check;
  }
  if (step == Step::Reloaded && state.case_step == 9 && seen.summary_visible && seen.image_rendered &&
      seen.image_matches && state.report.loads == 1 && state.stored_proof) {
    check.session_id = state.stored_proof->session;
    check.stored_proof = state.stored_proof;
    return check;
  }
  return std::nullopt;
}

core::Result<CheckedMeeting> check_case_meeting(const MeetingCheck& check) {
  CheckedMeeting meeting;
  meeting.proof = QV_TRY(verify_whole_monitor_meeting(check.root, check.account, check.session_id, check.width,
                                                      check.height, check.approved_rasters, check.stored_proof));
  // A check without a stored proof belongs to the finished step, which alone compares the audio.
  if (!check.stored_proof) {
    auto wavs = QV_TRY(recording::verify_recording_wavs(storage::resolve_sessions_root(), check.session_id));
    meeting.wav_pcm = std::move(wavs.pcm);
  }
  return meeting;
}

core::Result<StepVerdict> advance_whole_monitor_step(WholeMonitorCaseState& state, Step step,
                                                     const WholeMonitorSnapshot& seen,
                                                     const WholeMonitorEvidence& evidence) {
  // Stored before any test, so the record also holds the snapshot of a call that fails or waits.
  state.latest_snapshot = seen;
  if (step == Step::Fail) return check_failure("whole_monitor_driver_failed");
  if (seen.error_visible) return check_failure("whole_monitor_error_visible");
  // The step's enum value is the index, so the enum's order and the table must be changed
  // together.
  const auto counter = kStepCounter[static_cast<std::size_t>(step)];
  if (counter && *counter != state.case_step) return check_failure("whole_monitor_checkpoint_order");
  auto verdict = QV_TRY(judge(state, step, seen, evidence));
  // `ready` is left out because it is also confirmed at 1 and 9, where a further move would skip
  // the step that is due. A confirmed `started` takes the counter from 1 to 2, where `ai_enabled`
  // is expected.
  if (verdict.confirmed && step != Step::Ready && step != Step::Finish) ++state.case_step;
  return verdict;
}

}  // namespace quorvil::selfcheck
