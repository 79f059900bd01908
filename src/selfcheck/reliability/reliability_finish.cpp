/*
 * Ends a recording through the production finish command and proves that what was saved matches
 * what was captured. The captured audio is copied and judged first, because it is the reference
 * for the saved WAV afterwards. The digests of the saved transcript, summary and audio then form
 * the artifact, which must pass verify_saved_meeting, the check the readback process repeats
 * later. The report is updated along the way.
 */
#include "selfcheck/reliability/reliability_finish.h"

#include <algorithm>

#include "capture/audio_pipeline_state.h"
#include "core/join_handle.h"
#include "core/sha256.h"
#include "live_transcription/transcript_autosave_state.h"
#include "recording/finish_recording.h"
#include "selfcheck/capture/capture_phase.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording/mounted_recording_check.h"
#include "selfcheck/recording/recording_wavs.h"
#include "selfcheck/recording/speech_match.h"
#include "selfcheck/reliability/recovery_artifacts.h"
#include "selfcheck/reliability/saved_meeting_check.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::uint64_t kMinimumSamples = 16000;
constexpr std::uint64_t kMinimumLevel = 100;

// Whole samples only.
std::string captured_pcm(const capture::KeptPcm& pcm) {
  auto bytes = pcm.read_all();
  // A failed read looks like an empty capture, so the caller refuses it as too short.
  if (!bytes) return {};
  std::string copy(bytes->begin(), bytes->end());
  // A sample takes two bytes, so integer division drops a trailing odd one: 5 bytes become 4.
  copy.resize(copy.size() / 2 * 2);
  return copy;
}

core::Task<core::Status> run_finish_command(const ReliabilityFinish& finish) {
  auto& states = *finish.app.states;
  auto command = core::JoinHandle<host::CommandEnvelope<core::Json>>::spawn(::quorvil::recording::finish_recording_command(
      states.state<sessions::SessionManagerState>(), states.state<capture::AudioPipelineState>(),
      states.state<live_transcription::TranscriptAutosaveState>(), states.state<settings::ConfigWrapper>(),
      finish.app));
  // The command runs as its own task so that the wait can be limited; a timeout here is one of the
  // endings the case flow treats as unclean.
  if (!co_await command.wait_for(finish.limit)) co_return check_failure("reliability_finish_timeout");
  auto reply = command.take_value();
  if (!reply || !reply->success) co_return check_failure("reliability_finish_failed");
  auto locked = co_await states.state<capture::AudioPipelineState>().lock();
  // A successful reply is not enough: the pipeline state must also be empty once the command has
  // answered.
  if (locked) co_return check_failure("reliability_finish_failed");
  co_return core::ok();
}

}  // namespace

bool capture_substantial(std::uint64_t samples, std::uint64_t level_microunits) {
  return samples >= kMinimumSamples && level_microunits >= kMinimumLevel;
}

core::Task<core::Result<RecordingArtifact>> finish_reliability_recording(ReliabilityFinish finish,
                                                                         const ReliabilityHandle& handle,
                                                                         ReliabilityEventCollector& collector,
                                                                         ReliabilityReport& report) {
  auto& manager = *finish.app.states->state<sessions::SessionManagerState>().manager;
  const auto& store = manager.store();
  // Checked right before finishing, because the command takes no session id and would act on
  // whichever meeting is current.
  const auto current = co_await manager.current_session_id();
  if (!recording::is_check_session_isolated(finish.root, store, handle.session, finish.account) ||
      current != handle.session) {
    co_return check_failure("reliability_finish_ownership_changed");
  }
  const std::string captured = captured_pcm(*handle.pcm);
  const std::uint64_t samples = captured.size() / 2;
  const std::uint64_t level = recording::level_microunits(captured);
  if (!capture_substantial(samples, level)) co_return check_failure("reliability_capture_empty");
  // For an interrupted recording the audio from before the fault must still open the capture, or
  // resuming has lost it.
  if (finish.interrupted_prefix && !pcm_prefix_matches(captured, *finish.interrupted_prefix))
    co_return check_failure("reliability_interrupted_prefix_lost");
  {
    // The lock is confined to this block, so it is released before the finish command is awaited.
    std::lock_guard lock(collector.lines().mutex);
    auto& observer = collector.lines().observer;
    // Closed before the count is read, and under the same lock, so that the number reported is
    // settled.
    observer.closed = true;
    if (observer.lines == 0) co_return check_failure("reliability_live_missing");
    report.live_events = observer.lines;
  }
  report.live_before_finish = true;
  report.captured_samples += samples;
  // Keeps the quietest level over several recordings: 900 and then 400 gives 400. Zero can stand
  // for "none yet" because a level under 100 has already been refused.
  report.rms_microunits = report.rms_microunits == 0 ? level : std::min(report.rms_microunits, level);
  QV_CO_TRY(record_capture_phase(finish.root, "reliability_finishing"));
  ++report.finish_commands;
  auto finished = co_await run_finish_command(finish);
  QV_CO_TRY(std::move(finished));

  auto wavs = recording::verify_recording_wavs(store, handle.session);
  if (!wavs) co_return std::unexpected(wavs.error());
  // The WAV may be longer than the copy, since audio can still arrive between the copy and the
  // finish; it must only begin with it.
  if (!recording::wav_begins_with_capture(wavs->pcm, captured)) co_return check_failure("reliability_wav_capture_mismatch");
  auto stored = speaker_evidence::load_speaker_state(store, handle.session);
  if (!stored) co_return check_failure("reliability_transcript_missing");
  auto summary = storage::read_session_summary(store, handle.session);
  // Two cases share this code: the summary could not be read, or the read succeeded and found
  // none.
  if (!summary || !*summary) co_return check_failure("reliability_summary_missing");
  auto transcript = storage::serialize_transcript_line(stored->lines);
  if (!transcript) co_return check_failure("reliability_transcript_invalid");

  RecordingArtifact artifact;
  artifact.session = handle.session;
  artifact.transcript = core::sha256_hex(*transcript);
  artifact.summary = core::sha256_hex(**summary);
  artifact.wav = wavs->digest;
  artifact.captured_samples = samples;
  // Taken over the in-memory copy rather than the WAV, so a later check can test the saved audio
  // against what was captured.
  artifact.captured_prefix = core::sha256_hex(captured);
  artifact.cue_mask = finish.cue_mask;
  artifact.interrupted_prefix = finish.interrupted_prefix;
  auto verified = co_await verify_saved_meeting(finish.app, finish.root, store, artifact, finish.account);
  const std::uint64_t facts = QV_CO_TRY(std::move(verified));
  // Keywords and loads are added up across recordings, and only once the verification has passed.
  report.summary_keywords += facts;
  ++report.session_loads;
  report.summary_saved = report.wav_matches_capture = report.session_reloaded = report.persistence_matches =
      report.completed_state = true;
  co_return artifact;
}

}  // namespace quorvil::selfcheck
