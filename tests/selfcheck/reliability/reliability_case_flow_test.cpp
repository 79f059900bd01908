// The soak case's flow with its run scripted, in the program's own states: the first run's
// judgement, result file and checkpoint, the endings that leave no checkpoint, and the
// readback's proof of the checkpoint row by row before it re-verifies the meeting.
#include "selfcheck/reliability/reliability_case_flow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/sha256.h"
#include "host/capture_failure_observer.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/capture/capture_report.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/reliability/accepted_reports.h"
#include "selfcheck/reliability/recovery_history.h"
#include "selfcheck/reliability/reliability_speech.h"
#include "settings/settings_state.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/recording_app.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = ReliabilityKind;

// The scripted run expects this account from the flow, and the checkpoints built below carry it.
constexpr std::int64_t kFlowAccount = 7;

// Gives each test a root of its own that is also the working directory, with the case state
// installed for it. flow() runs the case with scripted services, and the helpers read or replace
// the files it leaves in the root.
class ReliabilityCaseFlowTest : public ::quorvil::recording::RecordingTest {
 protected:
  // The member initialisers have already run here, so the marker goes into the canonical root.
  ReliabilityCaseFlowTest() {
    std::ofstream(root / std::string(sealed_case::kStandaloneUiMarker)) << sealed_case::kStandaloneUiMarkerContent;
    // The save callback accepts everything and writes nothing, so settings changes stay in memory.
    harness.states().manage(
        std::make_shared<settings::SettingsState>(settings::Settings{}, [](const settings::Settings&) { return core::ok(); }));
    install(false);
  }
  // The case state is set through free functions and does not belong to the fixture, so without
  // this it would still be there for the next test.
  ~ReliabilityCaseFlowTest() override { sealed_case::clear_ui_check_case(); }

  // Replaces the installed case, clearing the old one first. The tests keep the readback flag in
  // step with the one they pass to flow(), and the word in step with the kind. A failed assertion
  // ends only this function.
  void install(bool readback, const char* word = "recording-soak") {
    auto record = parse_capture_case(word, root);
    ASSERT_TRUE(record);
    record->readback = readback;
    sealed_case::clear_ui_check_case();
    ASSERT_TRUE(sealed_case::init_capture_check_state(*record));
  }
  // A run that ends with `ending` after filling the report as an accepted soak's.
  ReliabilityCaseServices scripted(std::optional<std::string> ending = std::nullopt, bool capture_failure = false) {
    ReliabilityCaseServices services;
    // The lambda copies ending and capture_failure, because scripted() has returned by the time
    // the flow calls it.
    services.run = [=](ReliabilityRun run, ReliabilityEventCollector&, ReliabilityReport& report,
                       ReliabilityRunSlots& slots) -> core::Task<core::Status> {
      EXPECT_TRUE(run.title.starts_with(kOwnedReliabilityPrefix)) << run.title;
      EXPECT_EQ(run.account, kFlowAccount);
      report = accepted_reliability_report(Kind::Soak, false);
      // The flags and the phase are taken back from the accepted report, so a test that later
      // finds them set knows that the flow set them, not the script.
      report.passed = report.cleanup_complete = report.settings_restored = false;
      report.phase.clear();
      // The event is sent during the run, while the collector is alive to hear it. The run itself
      // can still end well, which leaves the judgement to the flow.
      if (capture_failure) host::observe_capture_failure_event({{"code", "AUDIO_CAPTURE_FAILED"}, {"message", "lost"}});
      slots.manifest = std::string(64, 'a');
      // The slots are filled before the ending is chosen, so a failing run also leaves a meeting
      // to clean up.
      slots.session = "meeting-1";
      RecordingArtifact artifact;
      artifact.session = "meeting-1";
      artifact.cue_mask = kAllReliabilityCues;
      slots.artifacts = {artifact};
      // The failure comes after the report and the slots are filled, like a run that breaks off
      // late.
      if (ending) co_return core::fail(*ending);
      co_return core::ok();
    };
    // Notes which meeting the flow asked to clean up, with an empty string for none, and reports
    // success each time. A result with incomplete cleanup therefore has its cause elsewhere.
    services.clean_up = [this](std::optional<std::string> meeting, host::AppHandle) -> core::Task<bool> {
      cleaned.push_back(meeting.value_or(""));
      co_return true;
    };
    return services;
  }
  core::Result<ReliabilityReport> flow(bool readback, ReliabilityCaseServices services, Kind kind = Kind::Soak) {
    return testing::run(run_reliability_case(harness.app(), root, readback, kind, std::move(services)), 60s);
  }
  // Reads the file anew at each call, so the tests compare what was written and not only what the
  // flow returned.
  ReliabilityReport result() {
    return parse_reliability_report(testing::read_file(root / std::string(kReliabilityResultFile))).value();
  }
  void write_checkpoint(const ReliabilityCheckpoint& checkpoint) {
    fs::remove(root / std::string(kReliabilityCheckpointFile));
    std::ofstream(root / std::string(kReliabilityCheckpointFile)) << serialize_reliability_checkpoint(checkpoint);
  }

  // The order of these members matters: working is built from root, and the constructor body needs
  // both.
  fs::path root = fs::canonical(dir());
  testing::ScopedCwd working{root};
  std::vector<std::string> cleaned;
};

TEST_F(ReliabilityCaseFlowTest, TheFirstRunJudgesWritesItsResultAndLeavesACheckpointOnlyWhenItPassed) {
  auto report = flow(false, scripted());
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_TRUE(report->passed);
  EXPECT_EQ(report->phase, "complete");
  EXPECT_TRUE(report->cleanup_complete && report->settings_restored && report->no_unexpected_capture_failure);
  // One entry means one cleanup, for the meeting the run left in its slots.
  EXPECT_EQ(cleaned, std::vector<std::string>{"meeting-1"});
  EXPECT_EQ(result(), *report);
  auto checkpoint =
      parse_reliability_checkpoint(testing::read_file(root / std::string(kReliabilityCheckpointFile))).value();
  // The checkpoint names the process that wrote it. The readback refuses a checkpoint with its own
  // pid, so a second process has to do the readback.
  EXPECT_EQ(checkpoint.pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(checkpoint.account, kFlowAccount);
  EXPECT_EQ(checkpoint.kind, Kind::Soak);
  EXPECT_EQ(checkpoint.manifest, std::string(64, 'a'));
  EXPECT_EQ(checkpoint.report, *report);
  // The checkpoint there makes the root not fresh.
  EXPECT_EQ(flow(false, scripted()).error().message, "reliability_fresh_state_required");
}

TEST_F(ReliabilityCaseFlowTest, AFirstRunThatCannotPassEndsWithoutACheckpoint) {
  // The columns are the row's name, the run's ending, whether a capture failure is sent, the code
  // returned and the phase written. In the first row the scripted cleanup succeeds, so the
  // timed-out finish alone turns into incomplete cleanup. In the third the run ends well and the
  // event alone fails it.
  const std::tuple<const char*, std::optional<std::string>, bool, std::string, std::string> rows[] = {
      {"a finish that timed out", "reliability_finish_timeout", false, "reliability_cleanup_incomplete",
       "reliability_cleanup_incomplete"},
      {"a failed stage", "reliability_cue_not_fresh", false, "reliability_cue_not_fresh", "reliability_cue_not_fresh"},
      {"a capture failure heard", std::nullopt, true, "reliability_contract_failed", "reliability_contract_failed"},
  };
  for (const auto& [name, ending, failure, code, phase] : rows) {
    // The files of the row before would make the root not fresh and hide the code this row
    // expects. The marker stays, as only the constructor writes it.
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.path().filename() != sealed_case::kStandaloneUiMarker) fs::remove_all(entry.path());
    }
    install(false);
    auto report = flow(false, scripted(ending, failure));
    ASSERT_FALSE(report) << name;
    EXPECT_EQ(report.error().message, code) << name;
    // A failed run still writes its result file, and the phase there tells how it ended.
    EXPECT_EQ(result().phase, phase) << name;
    EXPECT_FALSE(result().passed) << name;
    // Only the row that sends the event loses this flag; the other failures leave it true.
    EXPECT_EQ(result().no_unexpected_capture_failure, !failure) << name;
    EXPECT_FALSE(fs::exists(root / std::string(kReliabilityCheckpointFile))) << name;
  }
}

TEST_F(ReliabilityCaseFlowTest, TheStartRefusesStorageElsewhereAndAnotherSource) {
  {
    // Sessions configured elsewhere leave the check's storage guard first.
    testing::ScopedEnv elsewhere("QUORVIL_SESSIONS_DIR", (root / "other").string());
    // The folder lies inside the root and is refused all the same. The variable goes away with
    // this block, so the next refusal can only come from the source.
    EXPECT_EQ(flow(false, scripted()).error().message, "reliability_isolation_required");
  }
  {
    // The block releases the lock before flow() runs, which has to look at the same settings.
    auto& settings = harness.states().state<settings::SettingsState>();
    std::lock_guard lock(settings.mutex());
    settings.locked_settings().capture_source = settings::CaptureSource::System;
  }
  EXPECT_EQ(flow(false, scripted()).error().message, "reliability_untouched_default_mix_required");
  // Both refusals come before there is a meeting, so no cleanup is asked for.
  EXPECT_TRUE(cleaned.empty());
}

TEST_F(ReliabilityCaseFlowTest, TheReadbackProvesTheCheckpointBeforeItVerifiesTheMeeting) {
  // The speech a first run made, with a scripted speaker.
  const auto speaker = [](fs::path where, std::size_t index) -> core::Task<core::Result<std::string>> {
    // 32000 bytes are 16000 samples of two bytes, one second of audio. The fill byte is the
    // stage's index, so no two stages have the same audio or digest.
    const std::string pcm(32000, static_cast<char>(index));
    std::ofstream(where / stage_audio_name(index)) << "FORM" << index;
    std::ofstream(where / stage_pcm_name(index)) << pcm;
    co_return pcm;
  };
  ReliabilityReport made;
  // The speech is really made in the root, because the readback compares the files there with the
  // checkpoint's manifest digest.
  auto manifest = testing::run(make_reliability_speech(root, Kind::Soak, made, speaker), 60s);
  ASSERT_TRUE(manifest) << manifest.error().message;
  install(true);
  ReliabilityCheckpoint good;
  // Any pid but this process's own will do, as the checkpoint has to come from another process.
  good.pid = static_cast<std::uint32_t>(::getpid()) + 1;
  good.account = kFlowAccount;
  good.kind = Kind::Soak;
  good.manifest = manifest->manifest_sha256;
  RecordingArtifact artifact;
  artifact.session = "meeting-1";
  artifact.cue_mask = kAllReliabilityCues;
  good.artifacts = {artifact};
  good.report = accepted_reliability_report(Kind::Soak, false);

  struct Row {
    const char* name;
    std::function<void(ReliabilityCheckpoint&)> change;
    std::string code;
  };
  // Each change spoils one thing in an otherwise good checkpoint. Mask 1022 has bits 1 to 9 set
  // and bit 0 clear, so one cue is missing. A soak has one recording, without an interrupted
  // prefix or a recovery history, so adding any of these is refused.
  const Row rows[] = {
      {"this process's own", [](ReliabilityCheckpoint& c) { c.pid = static_cast<std::uint32_t>(::getpid()); },
       "reliability_fresh_readback_required"},
      {"another account", [](ReliabilityCheckpoint& c) { ++c.account; }, "reliability_fresh_readback_required"},
      {"two recordings", [](ReliabilityCheckpoint& c) { c.artifacts.push_back(c.artifacts[0]); },
       "reliability_fresh_readback_required"},
      {"mask 1022", [](ReliabilityCheckpoint& c) { c.artifacts[0].cue_mask = 1022; },
       "reliability_checkpoint_cues_invalid"},
      {"an interrupted prefix", [](ReliabilityCheckpoint& c) { c.artifacts[0].interrupted_prefix = RecordingPrefix{1, ""}; },
       "reliability_checkpoint_prefix_invalid"},
      {"a recovery history", [](ReliabilityCheckpoint& c) { c.recovery = "history"; },
       "reliability_recovery_history_invalid"},
      {"another manifest", [](ReliabilityCheckpoint& c) { c.manifest[0] ^= 1; }, "reliability_manifest_changed"},
      // Proved, the checkpoint's meeting is verified: it was never saved.
      {"the good checkpoint", [](ReliabilityCheckpoint&) {}, "reliability_summary_missing"},
  };
  for (const auto& row : rows) {
    // Each row starts from a fresh copy, so changes do not add up from row to row.
    ReliabilityCheckpoint changed = good;
    row.change(changed);
    write_checkpoint(changed);
    auto report = flow(true, scripted());
    ASSERT_FALSE(report) << row.name;
    EXPECT_EQ(report.error().message, row.code) << row.name;
  }
  // An opened and never closed object cannot be parsed, which has a code of its own, apart from a
  // checkpoint that reads well but does not hold.
  std::ofstream(root / std::string(kReliabilityCheckpointFile), std::ios::trunc) << "{";
  EXPECT_EQ(flow(true, scripted()).error().message, "reliability_checkpoint_invalid");
}

TEST_F(ReliabilityCaseFlowTest, TheInterruptionReadbackProvesTheRecoveryHistory) {
  const auto speaker = [](fs::path where, std::size_t index) -> core::Task<core::Result<std::string>> {
    const std::string pcm(32000, static_cast<char>(index));
    std::ofstream(where / stage_audio_name(index)) << "FORM" << index;
    std::ofstream(where / stage_pcm_name(index)) << pcm;
    co_return pcm;
  };
  ReliabilityReport made;
  auto manifest = testing::run(make_reliability_speech(root, Kind::Interruption, made, speaker), 60s);
  ASSERT_TRUE(manifest) << manifest.error().message;
  install(true, "recording-interruption");

  // One pid stands in the probe, the readback and the checkpoint, which ties all three to the same
  // first run.
  const std::uint32_t parent = static_cast<std::uint32_t>(::getpid()) + 1;
  RecordingArtifact interrupted;
  interrupted.session = "meeting-1";
  interrupted.captured_samples = 16000;
  interrupted.captured_prefix = core::sha256_hex("pcm");
  interrupted.cue_mask = 1;
  // The prefix repeats the captured count and digest: the meeting was cut off at 16000 samples.
  // Only the first artifact carries one.
  interrupted.interrupted_prefix = RecordingPrefix{16000, interrupted.captured_prefix};
  RecordingArtifact recovered;
  recovered.session = "meeting-2";
  recovered.cue_mask = 2;

  feature::RecoveryProbe probe;
  probe.version = 1;
  probe.parent_pid = parent;
  probe.account = kFlowAccount;
  probe.partition = "u7";
  probe.session = "meeting-1";
  probe.pcm = feature::Prefix{16000, interrupted.captured_prefix};
  // The bytes are kept as a string because the same ones are hashed into the readback, hashed into
  // the history and written to the file.
  const std::string probe_bytes = serialize_recovery_probe(probe);
  RecoveryReadback readback;
  readback.version = 1;
  readback.parent_pid = parent;
  // The readback is a process of its own, so its pid differs from its parent's and from this
  // test's.
  readback.pid = parent + 1;
  readback.passed = readback.pcm_verified = readback.transcript_verified = readback.interrupted_saved =
      readback.no_writes = true;
  readback.probe_sha256 = core::sha256_hex(probe_bytes);
  const std::string readback_bytes = serialize_recovery_readback(readback);

  ReliabilityCheckpoint good;
  good.pid = parent;
  good.account = kFlowAccount;
  good.kind = Kind::Interruption;
  good.manifest = manifest->manifest_sha256;
  good.artifacts = {interrupted, recovered};
  good.report = accepted_reliability_report(Kind::Interruption, false);
  // The history is one digest over the probe's bytes followed by the readback's. Swapping the two
  // or changing a byte of either gives another digest.
  good.recovery = core::sha256_hex(probe_bytes + readback_bytes);

  struct Row {
    const char* name;
    std::function<void(ReliabilityCheckpoint&)> change;
    std::string code;
  };
  // The two files stay the same for all rows and only the checkpoint changes. Raising its pid by
  // one still leaves it different from this process's, so the freshness check passes and the
  // mismatch with the files is what refuses it.
  const Row rows[] = {
      {"masks 2 and 1", [](auto& c) { std::swap(c.artifacts[0].cue_mask, c.artifacts[1].cue_mask); },
       "reliability_checkpoint_cues_invalid"},
      {"a prefix on the second", [](auto& c) { c.artifacts[1].interrupted_prefix = c.artifacts[0].interrupted_prefix; },
       "reliability_checkpoint_prefix_invalid"},
      {"one meeting twice", [](auto& c) { c.artifacts[1].session = c.artifacts[0].session; },
       "reliability_distinct_sessions_required"},
      {"no recovery history", [](auto& c) { c.recovery.reset(); }, "reliability_recovery_history_invalid"},
      {"another recovery history", [](auto& c) { c.recovery = core::sha256_hex("x"); },
       "reliability_recovery_history_invalid"},
      {"another process's files", [](auto& c) { ++c.pid; }, "reliability_recovery_history_invalid"},
      {"another manifest", [](auto& c) { c.manifest[0] ^= 1; }, "reliability_manifest_changed"},
      // Proved, the checkpoint's first meeting is verified: it was never saved.
      {"masks 1 and 2, the prefix on the first", [](auto&) {}, "reliability_summary_missing"},
  };
  ASSERT_TRUE(write_fresh_private_file(root / std::string(feature::kRecoveryProbeFile), probe_bytes));
  write_checkpoint(good);
  // The probe alone is not enough. This check has to come before the readback file is written,
  // since that file then stays for the rows.
  EXPECT_EQ(flow(true, scripted(), Kind::Interruption).error().message, "reliability_private_file_invalid")
      << "no readback file";
  ASSERT_TRUE(write_fresh_private_file(root / std::string(kRecoveryReadbackFile), readback_bytes));
  for (const auto& row : rows) {
    ReliabilityCheckpoint changed = good;
    row.change(changed);
    write_checkpoint(changed);
    auto report = flow(true, scripted(), Kind::Interruption);
    ASSERT_FALSE(report) << row.name;
    EXPECT_EQ(report.error().message, row.code) << row.name;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
