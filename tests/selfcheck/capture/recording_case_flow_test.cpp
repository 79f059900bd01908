// The recording cases' two processes against a scripted recording check: what the first run
// leaves (result file, checkpoint, the capture source put back on every path) and what the
// readback proves of a checkpoint before it passes.
#include "selfcheck/capture/recording_case_flow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "selfcheck/capture/capture_checkpoint.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/recording_app.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using recording::CaptureSource;
using recording::Report;

constexpr storage::UserId kAccount = 7;

// What the scripted check does and saw.
struct Script {
  fs::path meeting_folder;
  // When set, the scripted run stops with this code after it has made the meeting folder but
  // before it fills in the report's findings.
  std::optional<std::string> fails_with;
  bool cleans_up = true;
  // Made at the checkpoint's path during the run, so that the checkpoint cannot be created.
  bool blocks_checkpoint = false;
  // What the readback finds in the stored meeting. The values equal the digests the scripted run
  // returns, so an unchanged checkpoint matches and a changed one does not.
  recording::RecordingDigests reloaded{"t", "s", "w"};
  // Empty until the run is called, which lets a test show that a refused case never reached the
  // recording.
  std::optional<settings::CaptureSource> source_seen;
  std::shared_ptr<settings::SettingsState> settings;
  int clean_ups = 0;
};

// The script is taken by value, so the coroutine's frame keeps it alive. The report and outputs
// are references that the caller must keep until the task is done.
core::Task<core::Result<recording::RecordingDigests>> scripted_run(std::shared_ptr<Script> script,
                                                                   recording::RecordingCheckRun run, Report& r,
                                                                   recording::RecordingCheckOutputs& outputs) {
  {
    // The inner block releases the mutex before the file work below, so the lock covers only the
    // reading of the setting.
    std::lock_guard lock(script->settings->mutex());
    script->source_seen = script->settings->locked_settings().capture_source;
  }
  ++r.capture_starts;
  ++r.finish_commands;
  fs::create_directories(script->meeting_folder);
  outputs.meeting_id = "meeting-1";
  // Written from inside the run because the flow checks for a fresh root before it calls the run.
  // At this point that check is over and only the later creation of the checkpoint can fail.
  if (script->blocks_checkpoint) testing::write_file(run.root / std::string(kRecordingCheckpointFile), "{}");
  if (script->fails_with) co_return core::fail(*script->fails_with);
  // From here on the report gets the findings the flow accepts for all three sources. A failing
  // script leaves before this and keeps only its start and finish counts.
  r.source_matches = r.realtime_batch = r.live_before_finish = true;
  r.live_events = 3;
  r.captured_samples = 32000;
  r.rms_microunits = 5000;
  r.system_playback_completed = r.mic_contribution_matches = true;
  r.full_speech_quarters = 4;
  r.system_transcript_keywords = r.human_transcript_keywords = 2;
  r.summary_saved = true;
  r.summary_keywords = 2;
  r.wav_files = 1;
  r.wav_matches_capture = r.finish_succeeded = r.session_reloaded = r.persistence_matches = r.completed_state = true;
  co_return recording::RecordingDigests{"t", "s", "w"};
}

core::Task<bool> scripted_clean_up(std::shared_ptr<Script> script) {
  // Counted even when the clean-up is scripted to fail, so the tests can tell a failed clean-up
  // from one that was not tried.
  ++script->clean_ups;
  co_return script->cleans_up;
}

core::Task<core::Result<recording::RecordingDigests>> scripted_readback(std::shared_ptr<Script> script) {
  co_return script->reloaded;
}

class RecordingCaseFlowTest : public ::quorvil::recording::RecordingTest {
 protected:
  // Sets up what a case asks of its surroundings: the marker file in the root, a sessions
  // directory inside that root and an active account. The last test takes these away again and
  // names the code for each.
  RecordingCaseFlowTest() {
    testing::write_file(dir() / std::string(sealed_case::kStandaloneUiMarker),
                        std::string(sealed_case::kStandaloneUiMarkerContent));
    env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    storage::set_active_account_scope(kAccount);
    // The same state object goes to the app and to the script, so the run sees the source the flow
    // has set and the tests see it put back. Its default source is the mix.
    script->settings = std::make_shared<settings::SettingsState>(settings::Settings{},
                                                                 [](const settings::Settings&) { return core::ok(); });
    harness.states().manage(script->settings);
    script->meeting_folder = account_folder(kAccount) / "meeting-1";
  }

  RecordingCaseServices services() {
    // The lambdas are not coroutines themselves. Each passes its own copy of the shared pointer
    // into a coroutine's parameters, so the task does not depend on the lambda staying alive.
    return RecordingCaseServices{
        .run = [s = script](recording::RecordingCheckRun run, Report& r,
                            recording::RecordingCheckOutputs& out) { return scripted_run(s, std::move(run), r, out); },
        .clean_up = [s = script](std::optional<std::string>, host::AppHandle) { return scripted_clean_up(s); },
        .load_readback = [s = script](std::string, host::AppHandle, Report&) { return scripted_readback(s); },
        .limits = {}};
  }

  core::Result<Report> run_case(bool readback, CaptureSource source) {
    return testing::run(run_recording_case(harness.app(), dir(), readback, source, services()), 60s);
  }

  settings::CaptureSource source_now() {
    std::lock_guard lock(script->settings->mutex());
    return script->settings->locked_settings().capture_source;
  }
  // Sets the source directly under the lock, as if it had been chosen before the case started.
  void choose(settings::CaptureSource source) {
    std::lock_guard lock(script->settings->mutex());
    script->settings->locked_settings().capture_source = source;
  }
  // Reads the file back from disk, so the tests compare what a first process leaves behind and not
  // only what the call returned.
  Report result_file() {
    return *recording::deserialize_recording_report(testing::read_file(dir() / "recording-result.json"));
  }

  // The checkpoint as another process of this account would have left it.
  void rewrite_checkpoint(const std::function<void(CaptureCheckpoint&)>& change) {
    // Keeps the first run's checkpoint, so that each change starts from the original. Without it,
    // the wrong account of one row would still be there in the next.
    if (first_checkpoint.empty()) first_checkpoint = testing::read_file(dir() / std::string(kRecordingCheckpointFile));
    auto checkpoint = *parse_capture_checkpoint(first_checkpoint);
    // A readback is refused when the checkpoint carries the current process's pid, so one more
    // than it stands in for another process. It is set before the change, which lets a row
    // overwrite it with 0.
    checkpoint.pid = static_cast<std::uint32_t>(::getpid()) + 1;
    change(checkpoint);
    fs::remove(dir() / std::string(kRecordingCheckpointFile));
    testing::write_file(dir() / std::string(kRecordingCheckpointFile), serialize_capture_checkpoint(checkpoint));
  }

  // Member initializers run before the constructor's body, so the script and the environment are
  // ready there although they are declared below it.
  std::shared_ptr<Script> script = std::make_shared<Script>();
  testing::ScopedEnv env;
  std::string first_checkpoint;
};

TEST_F(RecordingCaseFlowTest, EachSourceRecordsWithItsSourceAndPutsTheSettingBack) {
  struct Case {
    CaptureSource source;
    settings::CaptureSource during;
  };
  for (auto c : {Case{CaptureSource::Microphone, settings::CaptureSource::Microphone},
                 Case{CaptureSource::System, settings::CaptureSource::System},
                 Case{CaptureSource::Mix, settings::CaptureSource::Mix}}) {
    SCOPED_TRACE(static_cast<int>(c.source));
    // A first run needs a fresh root, so the files of the previous round go first. Removing a file
    // that does not exist is not an error.
    for (const char* file : {"recording-checkpoint.json", "recording-result.json", "recording-microphone-speech.txt"}) {
      fs::remove(dir() / file);
    }
    auto report = run_case(false, c.source);
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(script->source_seen, c.during);
    // The setting ends on the mix whatever source was recorded; for the microphone and system
    // rounds this means it was switched and put back.
    EXPECT_EQ(source_now(), settings::CaptureSource::Mix);
    EXPECT_TRUE(report->passed && report->settings_restored && report->cleanup_complete);
    // Only the mix case works with the default as it stands, so only its report may claim that the
    // default was untouched.
    EXPECT_EQ(report->untouched_default, c.source == CaptureSource::Mix);
    EXPECT_EQ(result_file(), *report);
    auto checkpoint = parse_capture_checkpoint(testing::read_file(dir() / "recording-checkpoint.json"));
    ASSERT_TRUE(checkpoint);
    // The checkpoint records who wrote it and for which case. The readback later compares the pid,
    // account and mode with its own.
    EXPECT_EQ(checkpoint->pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(checkpoint->account, kAccount);
    EXPECT_EQ(checkpoint->mode, c.source);
    EXPECT_EQ(checkpoint->report, *report);
  }
  // The loop removed this file before its last round, so the text found here was written during
  // the mix run.
  EXPECT_NE(testing::read_file(dir() / "recording-microphone-speech.txt").find("Harbor Lanterns."), std::string::npos);
}

TEST_F(RecordingCaseFlowTest, AFirstRunNeedsAFreshRootAndTheDefaultMixForItsMixCase) {
  // The link points to nothing, so a check that follows links would report the path as missing.
  // The flow must look at the link itself and count it as a leftover.
  fs::create_symlink(dir() / "nowhere", dir() / "recording-playback-done.json");
  EXPECT_EQ(run_case(false, CaptureSource::System).error().message, "recording_fresh_state_required");
  fs::remove(dir() / "recording-playback-done.json");
  choose(settings::CaptureSource::Microphone);
  EXPECT_EQ(run_case(false, CaptureSource::Mix).error().message, "recording_default_mix_required");
  EXPECT_EQ(source_now(), settings::CaptureSource::Microphone);
  // Neither refusal got as far as the recording, and neither left a result file, so the root holds
  // nothing from them.
  EXPECT_FALSE(script->source_seen);
  EXPECT_FALSE(fs::exists(dir() / "recording-result.json"));
}

TEST_F(RecordingCaseFlowTest, AFailedRunOrCleanUpOrCheckpointLeavesItsPhaseInTheResultFile) {
  struct Case {
    std::string name;
    std::function<void(Script&)> script;
    std::string code;
  };
  // A run's own code is passed on, with one exception: a failed fixture clean-up becomes
  // "recording_cleanup_incomplete", the same code as a failed settle, although the scripted
  // clean-up itself succeeds in that row.
  const std::vector<Case> cases = {
      {"run failed", [](Script& s) { s.fails_with = "recording_live_transcript_missing"; },
       "recording_live_transcript_missing"},
      {"fixture cleanup failed", [](Script& s) { s.fails_with = "recording_fixture_cleanup_failed"; },
       "recording_cleanup_incomplete"},
      {"settle failed", [](Script& s) { s.cleans_up = false; }, "recording_cleanup_incomplete"},
      {"checkpoint not writable", [](Script& s) { s.blocks_checkpoint = true; }, "recording_checkpoint_write_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"recording-checkpoint.json", "recording-result.json", "recording-microphone-speech.txt"}) {
      fs::remove(dir() / file);
    }
    *script =
        Script{script->meeting_folder, std::nullopt, true, false, {"t", "s", "w"}, std::nullopt, script->settings, 0};
    // The script was reset in place just above, keeping its folder and settings, so the state
    // shared with the app stays the same object and the clean-up count starts again from 0.
    c.script(*script);
    auto report = run_case(false, CaptureSource::Microphone);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message, c.code);
    // The clean-up runs exactly once on each failing path, including those where the run itself
    // had already failed.
    EXPECT_EQ(script->clean_ups, 1);
    EXPECT_EQ(source_now(), settings::CaptureSource::Mix);
    EXPECT_FALSE(result_file().passed);
    EXPECT_EQ(result_file().phase, c.code);
  }
}

TEST_F(RecordingCaseFlowTest, TheReadbackProvesTheCheckpointAndComparesTheReloadedMeeting) {
  ASSERT_TRUE(run_case(false, CaptureSource::System));
  // The first run's own checkpoint is no readback's.
  EXPECT_EQ(run_case(true, CaptureSource::System).error().message, "recording_fresh_readback_required");
  struct Case {
    std::string name;
    std::function<void(CaptureCheckpoint&)> change;
    std::string code;
  };
  // Each row breaks one fact the checkpoint must prove. The first four fail as not being a fresh
  // readback, the path leading out of the account's folder has its own code, and the wav row gets
  // as far as comparing digests, where "x" meets the reloaded "w".
  const std::vector<Case> cases = {
      {"pid 0", [](auto& c) { c.pid = 0; }, "recording_fresh_readback_required"},
      {"another account", [](auto& c) { c.account = kAccount + 1; }, "recording_fresh_readback_required"},
      {"another case", [](auto& c) { c.mode = CaptureSource::Mix; }, "recording_fresh_readback_required"},
      {"a failed report", [](auto& c) { c.report.phase = "recording_contract_failed"; },
       "recording_fresh_readback_required"},
      {"a meeting elsewhere", [](auto& c) { c.session = "../meeting-1"; }, "recording_session_not_isolated"},
      {"a changed wav", [](auto& c) { c.wav = "x"; }, "recording_readback_changed"},
  };
  for (const auto& c : cases) {
    rewrite_checkpoint(c.change);
    auto report = run_case(true, CaptureSource::System);
    ASSERT_FALSE(report) << c.name;
    EXPECT_EQ(report.error().message, c.code) << c.name;
  }
  // With no change but the pid, the checkpoint refused at the start of this test is now accepted.
  rewrite_checkpoint([](auto&) {});
  auto report = run_case(true, CaptureSource::System);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_TRUE(report->passed && report->fresh_process_readback && report->original_capture_verified);
  // The readback's report starts from zero counts: it neither records nor finishes anything, and
  // confirms the first run's capture through original_capture_verified.
  EXPECT_EQ(report->capture_starts + report->finish_commands, 0u);
  EXPECT_EQ(result_file(), *report);
  // The one clean-up is the first run's; neither the refused readbacks nor the accepted one calls
  // it.
  EXPECT_EQ(script->clean_ups, 1);
}

// Takes the preconditions away one at a time and expects a code for each.
TEST_F(RecordingCaseFlowTest, ACaseRunsOnlyInItsMarkedRootUnderAnAccount) {
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(run_case(false, CaptureSource::Mix).error().message, "recording_account_required");
  storage::set_active_account_scope(kAccount);
  env.set("QUORVIL_SESSIONS_DIR", (dir() / "elsewhere").string());
  EXPECT_EQ(run_case(false, CaptureSource::Mix).error().message, "recording_storage_root_mismatch");
  // The sessions directory is still the wrong one here, yet the answer is about the root, so the
  // marker is checked before the storage location.
  fs::remove(dir() / std::string(sealed_case::kStandaloneUiMarker));
  EXPECT_EQ(run_case(false, CaptureSource::Mix).error().message, "recording_root_invalid");
}

}  // namespace
}  // namespace quorvil::selfcheck
