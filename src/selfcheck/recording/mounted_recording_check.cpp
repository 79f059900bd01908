/*
 * Drives one recording from its start to its saved files and compares what was played, heard and
 * stored. mounted_recording_check runs the steps in order, records phases along the way and ends
 * at the first failure. The steps share a tap on the capture's kept audio, an observer of live
 * lines guarded by its mutex, and the caller's report and outputs, which keep whatever was filled
 * in before a failure. The capture is copied before the finish so that the saved WAV audio can be
 * compared with it.
 */
#include "selfcheck/recording/mounted_recording_check.h"

#include <sys/stat.h>

#include "capture/audio_pipeline_state.h"
#include "core/join_handle.h"
#include "core/json_depth.h"
#include "host/app_spawn.h"
#include "host/transition_lock.h"
#include "live_transcription/transcript_autosave_state.h"
#include "recording/finish_recording.h"
#include "recording/recording_commands.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording/fixture_tools.h"
#include "selfcheck/recording/recording_wavs.h"
#include "selfcheck/recording/speech_fixture.h"
#include "selfcheck/recording/speech_match.h"
#include "settings/settings_state.h"
#include "templates/prompt_templates.h"

namespace quorvil::selfcheck::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMarkerLimit = 1024;
// The least new microphone audio that counts, in bytes; the level below is exclusive, so 100 is
// the lowest that passes.
constexpr std::uint64_t kHumanSpeechBytes = 32000;
constexpr std::uint64_t kHumanSpeechLevel = 99;

// A source that is neither Microphone nor System satisfies both tests, and so goes through the
// playback step and the microphone step.
bool plays_system(CaptureSource source) { return source != CaptureSource::Microphone; }
bool hears_microphone(CaptureSource source) { return source != CaptureSource::System; }

// What step 3 takes of the running capture.
struct CaptureTap {
  std::shared_ptr<capture::KeptPcm> pcm;
};

// A failed read gives an empty string, so callers see a capture of zero samples instead of an
// error.
std::string tap_bytes(const capture::KeptPcm& pcm) {
  auto bytes = pcm.read_all();
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Emptiness is tested after the cleaning and again after the placeholders are filled with no
// values, since either step could leave nothing to speak.
core::Task<core::Result<std::string>> speech_fixture(const RecordingCheckRun& run) {
  auto passage = templates::clean_prompt_template_text(kSyntheticSpeechFixture);
  if (!passage || passage->empty()) co_return check_failure("recording_speech_missing");
  const std::string filled = templates::fill_template_placeholders(*passage, {});
  if (filled.empty()) co_return check_failure("recording_speech_missing");
  co_return co_await synthesize_fixture_speech(run.root, "recording-speech", filled, kRecordingSpeechCodes);
}

// Step 2: the start as the front end's command runs it, within its limit.
core::Task<core::Result<std::string>> start_owned_meeting(const RecordingCheckRun& run, Report& report,
                                                          RecordingCheckOutputs& outputs) {
  // Counted before the start is awaited, so a failed or timed-out start is counted too.
  ++report.capture_starts;
  auto started = co_await start_meeting_within(run.app, run.meeting_name, run.limits.start);
  // A timeout and a plain failure both answer recording_start_failed below; this flag is what
  // tells them apart.
  outputs.timed_out = !started && started.error() == OwnedStartFailure::TimedOut;
  if (!started) {
    co_return check_failure(started.error() == OwnedStartFailure::NoMeeting ? "recording_session_missing"
                                                                           : "recording_start_failed");
  }
  const std::string id = *started;
  // Handed out before the isolation check, so the caller knows the meeting even when that check
  // fails.
  outputs.meeting_id = id;
  const auto& manager = run.app.states->state<sessions::SessionManagerState>().manager;
  if (!is_check_session_isolated(run.root, manager->store(), id))
    co_return check_failure("recording_session_not_isolated");
  {
    std::lock_guard lock(run.observer->mutex);
    run.observer->observer.session = id;
  }
  co_return id;
}

// Step 3: the running capture's source, speech mode and audio.
core::Task<core::Result<CaptureTap>> inspect_capture(const RecordingCheckRun& run, Report& report,
                                                     RecordingCheckOutputs& outputs) {
  CaptureTap tap;
  {
    // The inner block ends the hold on the pipeline before the results are judged. The shared
    // pointer taken from it keeps the audio readable for the later steps.
    auto locked = co_await run.app.states->state<capture::AudioPipelineState>().lock();
    if (!locked) co_return check_failure("recording_pipeline_missing");
    const auto* handle = locked.get();
    // Given to the caller before the configuration is judged, so it is available even on a
    // mismatch.
    outputs.stop_flag = handle->stop_flag;
    report.source_matches = handle->capture_source == run.source;
    report.realtime_batch = handle->mode == capture::AsrMode::RealtimeBatch;
    tap.pcm = handle->kept_pcm;
  }
  if (!report.source_matches || !report.realtime_batch)
    co_return check_failure("recording_pipeline_configuration_mismatch");
  co_return tap;
}

// The entry itself is examined, not a link's target: a link or a folder under the marker's name
// does not count, and the wait goes on until its deadline.
bool marker_present(const fs::path& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
}

// Step 4: the outside player's marker, then the synthetic speech looked for in the capture.
core::Task<core::Status> await_system_playback(const RecordingCheckRun& run, const std::string& reference,
                                               const CaptureTap& tap, Report& report) {
  const fs::path marker = run.root / kPlaybackMarkerFile;
  const auto deadline = Clock::now() + run.limits.playback;
  while (!marker_present(marker)) {
    if (Clock::now() >= deadline) co_return check_failure("recording_external_playback_timeout");
    co_await core::sleep_for(100ms);
  }
  std::error_code error;
  const auto size = fs::file_size(marker, error);
  // The size must stay below the limit: 1023 bytes pass, 1024 do not.
  if (error || size >= kMarkerLimit) co_return check_failure("recording_playback_marker_invalid");
  auto text = read_recording_private_file(marker, kMarkerLimit);
  if (!text) co_return std::unexpected(text.error());
  const auto value = core::parse_json_bounded_or_discarded<core::Json>(*text);
  if (value.is_discarded()) co_return check_failure("recording_playback_marker_invalid");
  // The whole value is compared, so a false "completed" fails and so does an object with an
  // additional key.
  if (value != core::Json{{"completed", true}}) co_return check_failure("recording_playback_failed");
  // The capture is read only after this pause, which gives the end of the playback time to reach
  // the kept audio.
  co_await core::sleep_for(run.limits.playback_settle);
  report.system_playback_completed = true;
  report.full_speech_quarters =
      static_cast<std::uint64_t>(count_speech_quarters(reference, tap_bytes(*tap.pcm), kRecordingQuarterHorizon));
  co_return core::ok();
}

// Step 5: the human passage read into the microphone, in the live text and in new, loud audio.
core::Task<core::Status> await_human_speech(const RecordingCheckRun& run, const CaptureTap& tap, Report& report) {
  // Only audio added after this point counts, so system playback captured earlier cannot make up
  // the required bytes.
  const std::uint64_t baseline = tap.pcm->size();
  const auto deadline = Clock::now() + run.limits.human_speech;
  while (true) {
    const int keywords = count_fixture_keywords(run.observer->copy().text, kHumanKeywords);
    const std::uint64_t added = tap.pcm->size() - baseline;
    std::vector<std::uint8_t> fresh;
    std::uint64_t level = 0;
    // The level stays 0 until enough audio has arrived: with 31999 new bytes nothing is read and
    // the test below fails. Each pass reads everything since the baseline, so the level covers the
    // whole stretch and not just the latest part.
    if (added >= kHumanSpeechBytes && tap.pcm->read(baseline, added, fresh) == capture::PcmRead::Ok) {
      level = level_microunits(std::string_view(reinterpret_cast<const char*>(fresh.data()), fresh.size()));
    }
    // Tested before the deadline, so speech that is complete at the last look still passes.
    if (human_speech_heard(keywords, added, level)) break;
    if (Clock::now() >= deadline) co_return check_failure("recording_human_speech_timeout");
    co_await core::sleep_for(200ms);
  }
  report.mic_contribution_matches = true;
  co_return core::ok();
}

// Step 6: a live line, then the capture as it stands before the finish.
core::Task<core::Result<std::string>> await_live_line(const RecordingCheckRun& run, const CaptureTap& tap,
                                                      Report& report) {
  const auto deadline = Clock::now() + run.limits.live_line;
  while (run.observer->copy().lines == 0) {
    if (Clock::now() >= deadline) co_return check_failure("recording_live_transcript_missing");
    co_await core::sleep_for(100ms);
  }
  std::string snapshot = tap_bytes(*tap.pcm);
  // Two bytes make one sample, so a snapshot of 32000 bytes counts as 16000 samples.
  report.captured_samples = snapshot.size() / 2;
  report.rms_microunits = level_microunits(snapshot);
  // The freeze and the reported line count are taken under one lock, so the count matches the
  // moment of freezing.
  std::lock_guard lock(run.observer->mutex);
  run.observer->observer.frozen = true;
  report.live_events = run.observer->observer.lines;
  report.live_before_finish = run.observer->observer.lines > 0;
  co_return snapshot;
}

// The finish as its command runs it, with the transition lock tried by the check itself.
core::Task<core::Status> finish_owned_meeting(host::AppHandle app, std::string meeting_id) {
  // Does not wait: if another transition holds the lock, the check fails at once. The lock is then
  // kept through the ownership test and moved into the finish, leaving no gap between the two.
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return check_failure("recording_transition_busy");
  auto& states = *app.states;
  auto& sessions = states.state<sessions::SessionManagerState>();
  const auto current = co_await sessions.manager->current_session_id();
  // The finish works on the current session, so it must still be the check's own; otherwise
  // another meeting would be ended.
  if (current != meeting_id) co_return check_failure("recording_ownership_changed");
  auto outcome = co_await ::quorvil::recording::run_finish_in_memory_scope(
      app, sessions, states.state<capture::AudioPipelineState>(),
      states.state<live_transcription::TranscriptAutosaveState>(), states.state<settings::ConfigWrapper>(),
      std::move(*transition));
  if (!outcome.success) co_return check_failure("recording_finish_failed");
  co_return core::ok();
}

// Step 7, within its one limit.
core::Task<core::Status> finish_within_limit(const RecordingCheckRun& run, const std::string& meeting_id,
                                             Report& report, RecordingCheckOutputs& outputs) {
  ++report.finish_commands;
  auto finish = host::join_for_app(run.app, finish_owned_meeting(run.app, meeting_id), host::TaskLength::UntilStopped);
  const bool ended = co_await finish.wait_for(run.limits.finish);
  outputs.timed_out = !ended;
  if (!ended) co_return check_failure("recording_finish_timeout");
  auto result = finish.take_value();
  // Two layers of result: no value means the task produced no answer, while an error inside the
  // value is the finish's own code and is passed on unchanged.
  if (!result) co_return check_failure("recording_finish_failed");
  if (!*result) co_return std::unexpected(result->error());
  report.finish_succeeded = true;
  co_return core::ok();
}

}  // namespace

core::Task<std::expected<std::string, OwnedStartFailure>> start_meeting_within(host::AppHandle app,
                                                                              std::string meeting_name,
                                                                              std::chrono::milliseconds limit) {
  auto& states = *app.states;
  // Spawned as a task of its own so that the wait for it can be bounded by the limit.
  auto start = core::JoinHandle<host::CommandEnvelope<core::Json>>::spawn(::quorvil::recording::start_recording_command(
      std::move(meeting_name), std::nullopt, std::nullopt, states.state<sessions::SessionManagerState>(),
      states.state<live_transcription::TranscriptAutosaveState>(), states.state<capture::AudioPipelineState>(), app));
  if (!co_await start.wait_for(limit)) co_return std::unexpected(OwnedStartFailure::TimedOut);
  auto reply = start.take_value();
  if (!reply || !reply->success) co_return std::unexpected(OwnedStartFailure::Failed);
  // The object test comes first because the lookup by key needs an object. A successful reply
  // without a string id is reported as NoMeeting, apart from a failed command.
  if (!reply->data || !reply->data->is_object() || !(*reply->data)["id"].is_string()) {
    co_return std::unexpected(OwnedStartFailure::NoMeeting);
  }
  co_return (*reply->data)["id"].get<std::string>();
}

// All three conditions must hold at once: 2 keywords, 32000 bytes and level 100 pass, while the
// same with level 99 or a single keyword does not.
bool human_speech_heard(int keywords, std::uint64_t added_bytes, std::uint64_t level_microunits) {
  return keywords >= 2 && added_bytes >= kHumanSpeechBytes && level_microunits > kHumanSpeechLevel;
}

core::Task<core::Result<RecordingDigests>> mounted_recording_check(RecordingCheckRun run, Report& report,
                                                                   RecordingCheckOutputs& outputs) {
  auto phase = [&](std::string_view name) { return run.record_phase(run.root, name); };
  QV_CO_TRY(phase("recording_generating_speech"));
  std::string reference;
  if (plays_system(run.source)) {
    // The speech is made before the recording starts, so the time it takes is not part of the
    // capture. For a microphone-only source the reference stays empty and goes unused.
    auto spoken = co_await speech_fixture(run);
    reference = QV_CO_TRY(std::move(spoken));
  }
  QV_CO_TRY(phase("recording_starting"));
  auto started = co_await start_owned_meeting(run, report, outputs);
  const std::string meeting_id = QV_CO_TRY(std::move(started));
  auto inspected = co_await inspect_capture(run, report, outputs);
  const CaptureTap tap = QV_CO_TRY(std::move(inspected));
  if (plays_system(run.source)) {
    QV_CO_TRY(phase("recording_system_playback_ready"));
    auto played = co_await await_system_playback(run, reference, tap, report);
    QV_CO_TRY(std::move(played));
  }
  // Comes after the playback step, so for a source with both, the microphone baseline is set once
  // the system speech is over.
  if (hears_microphone(run.source)) {
    QV_CO_TRY(phase("recording_microphone_speech_ready"));
    auto heard = co_await await_human_speech(run, tap, report);
    QV_CO_TRY(std::move(heard));
  }
  QV_CO_TRY(phase("recording_waiting_live"));
  auto live = co_await await_live_line(run, tap, report);
  const std::string snapshot = QV_CO_TRY(std::move(live));
  QV_CO_TRY(phase("recording_finishing"));
  auto finished = co_await finish_within_limit(run, meeting_id, report, outputs);
  QV_CO_TRY(std::move(finished));
  const auto& store = run.app.states->state<sessions::SessionManagerState>().manager->store();
  auto wavs = verify_recording_wavs(store, meeting_id);
  if (!wavs) co_return std::unexpected(wavs.error());
  // A mismatch is noted in the report and does not end the check here; the stored session is still
  // read back.
  report.wav_matches_capture = wav_begins_with_capture(wavs->pcm, snapshot);
  QV_CO_TRY(phase("recording_reloading"));
  co_return co_await read_back_recorded_session(meeting_id, run.app, report);
}

}  // namespace quorvil::selfcheck::recording
