/*
 * Judges the driver's steps one request at a time: advance_recording_ui_step applies the general
 * refusals, judge picks the rule for the step, and a confirmed step moves the counter. A rule
 * answers in one of three ways: confirmed, waiting (ask again) or a failure code. The steps pass
 * data forward through the case state: Started keeps the capture buffer, ManualSaved and Resumed
 * set the mark from which speech is sought, Paused takes the snapshot that PausedSpeech compares,
 * AfterSpeech keeps the PCM that Finished looks for in the WAV, and Finished keeps the proof that
 * Reloaded must meet again.
 */
#include "selfcheck/recording_ui/recording_ui_steps.h"

#include <string>

#include "core/sha256.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording/recording_wavs.h"
#include "selfcheck/recording/speech_match.h"
#include "selfcheck/recording_ui/after_record.h"
#include "selfcheck/recording_ui/recording_ui_proof.h"
#include "selfcheck/recording_ui/recording_ui_stimuli.h"
#include "shell/bridge/bridge.h"
#include "storage/storage_root.h"
#include "visual/visual_evidence.h"

namespace quorvil::selfcheck {
namespace {

using sealed_case::RecordingUiCaseState;
using sealed_case::RecordingUiSnapshot;
using Step = RecordingUiStep;

constexpr std::size_t kReadAll = static_cast<std::size_t>(-1);

// The kept PCM from `offset` on; none without a buffer or when it cannot be read back.
core::Result<std::string> buffer_from(const RecordingUiCaseState& state, std::uint64_t offset) {
  if (!state.capture_buffer) return check_failure("recording_ui_capture_unreadable");
  std::vector<std::uint8_t> bytes;
  if (state.capture_buffer->read(offset, kReadAll, bytes) != capture::PcmRead::Ok)
    return check_failure("recording_ui_capture_unreadable");
  return std::string(bytes.begin(), bytes.end());
}

// Without a buffer the size is 0, so a mark taken from it stands at the very start.
std::uint64_t buffer_size(const RecordingUiCaseState& state) {
  return state.capture_buffer ? state.capture_buffer->size() : 0;
}

// Points into the case state, so it is valid only while the references stay in place. They are
// indexed by the enum's value but filled in the order of kStimuli, so the two orders must agree.
const std::string* stimulus_reference(const RecordingUiCaseState& state, Stimulus stimulus) {
  if (!state.stimulus_references) return nullptr;
  return &(*state.stimulus_references)[static_cast<std::size_t>(stimulus)];
}

// All four quarters of the stimulus in the PCM captured since the mark.
core::Result<bool> heard_since_mark(const RecordingUiCaseState& state, Stimulus stimulus) {
  const std::string* reference = stimulus_reference(state, stimulus);
  // No reference yet means not heard, which the caller turns into waiting; an unreadable buffer is
  // a failure instead.
  if (!reference) return false;
  const auto captured = QV_TRY(buffer_from(state, state.capture_mark));
  return recording::count_speech_quarters(*reference, captured, recording::kRecordingQuarterHorizon) == 4;
}

core::Result<StepVerdict> confirmed(std::optional<std::string_view> phase = std::nullopt) {
  return StepVerdict{.confirmed = true, .capture_phase = phase};
}
core::Result<StepVerdict> waiting() { return StepVerdict{}; }

// Ready is exempt from the counter test in advance_recording_ui_step, so it checks the counter
// itself: 0 for the first mount of a first run, 1 for a repeated request, and 10 once Finished is
// confirmed and the page has been reloaded. At 0 it also needs the start control ready.
core::Result<StepVerdict> ready_step(RecordingUiCaseState& state, const RecordingUiSnapshot& seen) {
  const bool first = state.step == 0 && seen.start_ready && !state.readback;
  if (!state.armed || !(first || state.step == 1 || state.step == 10)) return waiting();
  if (state.step == 0 || state.step == 10) state.report.ui_mounted = true;
  if (state.step == 0) state.step = 1;
  return confirmed();
}

core::Result<StepVerdict> started_step(RecordingUiCaseState& state, const RecordingUiSnapshot& seen,
                                       const StepEvidence& evidence) {
  const auto& capture = evidence.capture;
  const auto expected = state.system ? capture::CaptureSource::System : capture::CaptureSource::Mix;
  // The source is optional, and an empty one differs from any expected value, so a capture without
  // a source keeps the step waiting.
  if (!seen.recording_controls || !capture || capture->source != expected ||
      !capture->realtime_and_batch || !capture->buffer || state.report.starts != 1)
    return waiting();
  if (state.system) {
    state.report.source_matches = true;
  } else {
    state.report.default_mix = true;
  }
  // Sharing ownership keeps the PCM readable for the later steps even if the pipeline lets go of
  // it.
  state.capture_buffer = capture->buffer;
  return confirmed();
}

core::Result<StepVerdict> before_speech_step(RecordingUiCaseState& state, const RecordingUiSnapshot& seen) {
  if (!QV_TRY(read_recording_ui_playback_marker(state.root, Stimulus::Before)) || !seen.transcript_visible ||
      !state.report.zav_decision_saved || state.report.final_speech_events == 0)
    return waiting();
  // Comes last because it reads and compares PCM, while the tests above can already settle that
  // the step must wait.
  if (!QV_TRY(heard_since_mark(state, Stimulus::Before))) return waiting();
  state.report.before_audio_complete = true;
  return confirmed();
}

core::Result<StepVerdict> paused_step(RecordingUiCaseState& state, const RecordingUiSnapshot& seen,
                                      const StepEvidence& evidence) {
  // The last transition is the confirmation of BeforeSpeech: 1.5 seconds after it the step still
  // waits, from 2 seconds on it can pass. This gives the buffer time to settle before its snapshot
  // is taken.
  if (!seen.paused || state.report.pauses != 1 || evidence.now - state.last_transition < kPauseSettle)
    return waiting();
  const auto captured = QV_TRY(buffer_from(state, 0));
  state.paused_snapshot = sealed_case::PausedSnapshot{
      .digest = core::sha256_hex(captured), .bytes = captured.size(), .samples = state.report.samples};
  return confirmed("recording_ui_paused_speech_ready");
}

core::Result<StepVerdict> paused_speech_step(RecordingUiCaseState& state) {
  const std::string* reference = stimulus_reference(state, Stimulus::Paused);
  // The reference must be loud enough, since an unchanged capture would prove nothing if the
  // paused stimulus were silent.
  if (!QV_TRY(read_recording_ui_playback_marker(state.root, Stimulus::Paused)) || !state.paused_snapshot ||
      !reference || pcm_rms_microunits(*reference).rms_microunits < kStimulusRmsMinimum)
    return waiting();
  const auto captured = QV_TRY(buffer_from(state, 0));
  const sealed_case::PausedSnapshot now{
      .digest = core::sha256_hex(captured), .bytes = captured.size(), .samples = state.report.samples};
  // Fails rather than waits: audio that got in during the pause cannot be undone by asking again.
  // One extra 16-bit sample already makes the byte counts differ.
  if (now != *state.paused_snapshot) return check_failure("recording_ui_paused_capture_changed");
  state.report.paused_audio_excluded = true;
  return confirmed();
}

core::Result<StepVerdict> after_speech_step(RecordingUiCaseState& state, const RecordingUiSnapshot& seen) {
  if (!state.session_id) return check_failure("recording_ui_session_missing");
  auto references = visual::load_visual_replay_evidence(*state.session_id);
  if (!references) return check_failure("recording_ui_after_references_unavailable");
  if (!QV_TRY(read_recording_ui_playback_marker(state.root, Stimulus::After))) return waiting();
  const auto captured = QV_TRY(buffer_from(state, state.capture_mark));
  // The result is stored on every try that gets here, also when the step goes on waiting. The PCM
  // starts at the mark set by Resumed, so speech from before the pause cannot count.
  state.after = compute_after_record(state, state.speech_run.value_or(std::string()), *references, captured,
                                     seen.transcript_visible);
  if (!after_record_passes(state.after)) return waiting();
  state.report.after_audio_complete = true;
  // Capture may go on until the recording is finished, so Finished only requires the WAV to begin
  // with this PCM.
  state.expected_capture = QV_TRY(buffer_from(state, 0));
  return confirmed();
}

core::Result<StepVerdict> finished_step(RecordingUiCaseState& state, const RecordingUiSnapshot& seen,
                                        const StepEvidence& evidence) {
  if (seen.recording_controls || !seen.summary_visible || state.report.finishes != 1 || evidence.capture)
    return waiting();
  if (!state.session_id) return check_failure("recording_ui_session_missing");
  auto proof = QV_TRY(verify_recording_ui_session(state.root, state.account, *state.session_id));
  const auto wavs = QV_TRY(recording::verify_recording_wavs(storage::resolve_sessions_root(), *state.session_id));
  // A mismatch does not fail the step here; it is recorded in the report, which finish_step
  // submits for acceptance.
  state.report.wav_matches_capture = recording::wav_begins_with_capture(wavs.pcm, state.expected_capture);
  state.report.summary_saved = state.report.history_matches = state.report.cleanup_complete = true;
  state.proof = std::move(proof);
  return confirmed();
}

core::Result<StepVerdict> reloaded_step(RecordingUiCaseState& state, const RecordingUiSnapshot& seen) {
  if (!seen.summary_visible || !seen.image_rendered || !seen.image_matches) return waiting();
  if (!state.session_id) return check_failure("recording_ui_session_missing");
  auto proof = QV_TRY(verify_recording_ui_session(state.root, state.account, *state.session_id));
  // The meeting is proved afresh from the store on each try; a proof unlike the one kept by
  // Finished makes the step wait.
  if (state.report.loads != 1 || proof != state.proof) return waiting();
  state.report.history_matches = state.report.screenshot_rendered = state.report.reload_matches = true;
  return confirmed();
}

core::Result<StepVerdict> finish_step(RecordingUiCaseState& state) {
  // Phase and result are filled in first because the acceptance test is given the whole report;
  // done is set only after it accepts.
  state.report.phase = "complete";
  state.report.passed = true;
  if (!recording_ui_report_accepts(state.report, state.readback, state.system))
    return check_failure("recording_ui_contract_failed");
  state.done = true;
  return confirmed();
}

core::Result<StepVerdict> judge(RecordingUiCaseState& state, Step step, const RecordingUiSnapshot& seen,
                                const StepEvidence& evidence) {
  switch (step) {
    case Step::Ready:
      return ready_step(state, seen);
    case Step::Started:
      return started_step(state, seen, evidence);
    case Step::AiEnabled:
      if (!seen.ai_checked || state.report.ai_enables != 1 || !state.report.default_zav || state.report.samples < 2)
        return waiting();
      return confirmed();
    case Step::ManualSaved:
      if (seen.manual_count != 1 || state.report.manual_captures != 1) return waiting();
      // With 320,000 bytes kept at this moment, BeforeSpeech searches from byte 320,000 on, so
      // earlier audio cannot pass for the stimulus.
      state.capture_mark = buffer_size(state);
      return confirmed("recording_ui_before_speech_ready");
    case Step::BeforeSpeech:
      return before_speech_step(state, seen);
    case Step::Paused:
      return paused_step(state, seen, evidence);
    case Step::PausedSpeech:
      return paused_speech_step(state);
    case Step::Resumed:
      if (!seen.recording_controls || seen.paused || state.report.resumes != 1) return waiting();
      state.capture_mark = buffer_size(state);
      return confirmed("recording_ui_after_speech_ready");
    case Step::AfterSpeech:
      return after_speech_step(state, seen);
    case Step::Finished:
      return finished_step(state, seen, evidence);
    case Step::Reloaded:
      return reloaded_step(state, seen);
    case Step::Finish:
      return finish_step(state);
    case Step::Fail:
      break;
  }
  return check_failure("recording_ui_driver_failed");
}

}  // namespace

// Copies what the judging needs, including a share of the PCM buffer, so the answer can outlive
// the lock on the slot.
std::optional<RunningCapture> running_capture_of(const capture::AudioPipelineState::Locked& slot) {
  if (!slot || slot.get()->stop_flag->load()) return std::nullopt;
  const auto& pipeline = *slot.get();
  return RunningCapture{.source = pipeline.capture_source,
                        .realtime_and_batch = pipeline.mode == capture::AsrMode::RealtimeBatch,
                        .buffer = pipeline.kept_pcm};
}

bool recording_ui_caller_allowed(const host::CallingWindow& window) {
  return window.label == kChatbotLabel && shell::is_own_page(window.url);
}

core::Result<StepVerdict> advance_recording_ui_step(RecordingUiCaseState& state, Step step,
                                                    const RecordingUiSnapshot& seen, const StepEvidence& evidence) {
  state.latest_snapshot = seen;
  if (step == Step::Fail) return check_failure("recording_ui_driver_failed");
  if (seen.error_visible) return check_failure("recording_ui_error_visible");
  // The enum's values are the counter's values: Paused is 5 and is judged only at counter 5.
  // Reordering the enum would also break the literal 0, 1 and 10 in ready_step.
  if (step != Step::Ready && static_cast<std::uint64_t>(step) != state.step)
    return check_failure("recording_ui_checkpoint_order");
  auto verdict = QV_TRY(judge(state, step, seen, evidence));
  // Ready has already moved the counter itself where needed, and Finish leaves it at 11, as no
  // step follows. The time kept here is what paused_step measures its delay from.
  if (verdict.confirmed && step != Step::Ready && step != Step::Finish) {
    ++state.step;
    state.last_transition = evidence.now;
  }
  return verdict;
}

}  // namespace quorvil::selfcheck
