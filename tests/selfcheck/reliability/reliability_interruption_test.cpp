// The interruption case on the landed recording with the fake audio source and the fake
// realtime speech service, its readback child played by stand-in programs that print what
// they are told to: the whole case with a child that answers as the real one does, one that
// names itself as the parent, and cases that may not inject their fault.
#include "selfcheck/reliability/reliability_interruption.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "capture/audio_pipeline_state.h"
#include "core/sha256.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/capture/capture_report.h"
#include "selfcheck/feature_check/recovery_probe.h"
#include "selfcheck/reliability/recovery_history.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/recording_app.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/wait.h"

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;

// The recording's start and the interruption case are both handed this account, so the two calls
// of a test act under the same one.
constexpr std::int64_t kInterruptedAccount = 7;

// A readback line as the real child prints it, with the parent the stand-in is told to name.
std::string stand_in_body(const std::string& parent) {
  // The probe is opened by a bare relative name, so the child has to run with the check's root as
  // its working directory. `cut` drops the file name that sha256sum prints after the digest. The
  // parent is pasted outside the quoted printf format, so the shell expands it at run time:
  // "$PPID" becomes the pid of the process that launched the script, and "$$" the script's own
  // pid.
  return "#!/bin/sh\n"
         "digest=$(sha256sum reliability-recovery-probe.json | cut -d' ' -f1)\n"
         "printf '{\"version\":1,\"parent_pid\":%s,\"pid\":%s,\"passed\":true,\"pcm_verified\":true,"
         "\"transcript_verified\":true,\"interrupted_saved\":true,\"no_writes\":true,\"capture_starts\":0,"
         "\"finish_commands\":0,\"model_calls\":0,\"probe_sha256\":\"%s\"}\\n' " +
         parent + " $$ \"$digest\"\n";
}

// The collector and the report belong to the fixture and are handed to every start and
// interruption, so counts add up across the calls of one test. Members are set up before the
// constructor body runs, which is why the canonical root and the working directory are already in
// place when the marker is written.
class ReliabilityInterruptionTest : public ::quorvil::recording::RecordingTest {
 protected:
  ReliabilityInterruptionTest() {
    std::ofstream(root / std::string(sealed_case::kStandaloneUiMarker)) << sealed_case::kStandaloneUiMarkerContent;
    settings::AsrTranscriptionSettings asr;
    asr.use_custom_audio_capture = true;
    asr.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
    set_asr(asr);
    // The installed case is reached through free functions and not through the fixture, so one
    // left by an earlier test is dropped before this one goes in.
    sealed_case::clear_ui_check_case();
    EXPECT_TRUE(sealed_case::init_capture_check_state(*parse_capture_case("recording-interruption", root)));
    // The live transcript must hold the first cue word for the meeting to count as saved.
    const Json after = Json::array({{{"bytes", 32000},
                                     {"frames", Json::array({{{"message_type", "committed_transcript_with_timestamps"},
                                                              {"text", "The first word is amber."}}})}}});
    // The peer is given the script by path, so the file must be complete before the process
    // starts; the temporary stream closes at the end of this statement.
    std::ofstream(root / "speech.json") << Json{{"after_audio", after}}.dump();
    auto peer = testing::PeerProcess::start("realtime_stt_peer.py", {"--script", (root / "speech.json").string()});
    EXPECT_TRUE(peer) << peer.error().message;
    // EXPECT does not leave the constructor, so a peer that failed to start is neither moved from
    // here nor asked for its URL below.
    if (peer) realtime.emplace(std::move(*peer));
    if (realtime) set_keys(realtime->url("/v1/speech-to-text/realtime", "ws"));
  }
  ~ReliabilityInterruptionTest() override {
    // The recording is stopped while the collector, the report and the working directory still
    // exist, because members are destroyed after this body has run.
    stop_everything();
    sealed_case::clear_ui_check_case();
  }

  // Returns once the first cue word was heard and a second of audio was kept. With `with_audio`
  // false it returns straight after the start, for a test whose sources never deliver and whose
  // wait would run out.
  ReliabilityHandle start(bool with_audio = true) {
    ReliabilityStart start{root, "Interrupted standup", kInterruptedAccount, harness.app(), ReliabilityKind::Interruption};
    auto handle = testing::run(start_reliability_recording(std::move(start), collector, report), 70s);
    EXPECT_TRUE(handle) << handle.error().message;
    if (!with_audio) return *handle;
    // At 16 kHz and 16 bits a second takes 32000 bytes, so this waits for 16000 samples. Both
    // conditions are needed: the cue makes the transcript count as saved, and the audio gives the
    // case a prefix to verify.
    EXPECT_TRUE(testing::wait_until([&] { return collector.lines().copy().cues.at(0) && handle->pcm->size() >= 32000; },
                                    60s));
    return *handle;
  }
  core::Result<RecordingPrefix> interrupt(const ReliabilityHandle& handle, const std::string& parent,
                                          ReliabilityKind kind = ReliabilityKind::Interruption) {
    const fs::path program = fs::path(dir()) / "readback.sh";
    // The stream has to be closed before the script is launched, since Linux refuses to execute a
    // file that is still open for writing. As a temporary it closes on this line.
    std::ofstream(program) << stand_in_body(parent);
    fs::permissions(program, fs::perms::owner_all);
    InterruptionCase run{root, harness.app(), kInterruptedAccount, kind, program};
    // The polls and the pause before the dead-capture proof run at once.
    run.clock.sleep = [](std::chrono::steady_clock::duration) -> core::Task<void> { co_await core::sleep_for(20ms); };
    return testing::run(run_reliability_interruption(std::move(run), handle, collector, report), 120s);
  }
  // Looks the folder up through the recording's own store, so a test can compare the probe with
  // what is on disk without knowing the layout.
  fs::path meeting(const std::string& id) {
    return *storage::scoped_storage_path(manager().store(), id);
  }

  // The storage guard refuses a root reached through a link, hence the canonical form. It must
  // stay declared before `working`, which is initialised from it.
  fs::path root = fs::canonical(dir());
  testing::ScopedCwd working{root};
  ReliabilityEventCollector collector;
  ReliabilityReport report;
};

// The refused call comes first and must leave the fault count at zero, so that the exact counts
// checked later belong to the real run alone.
TEST_F(ReliabilityInterruptionTest, TheCaptureFailsOnceTheMeetingIsSavedPausedAndTheDeadCaptureStaysDead) {
  const ReliabilityHandle handle = start();
  // Another kind of run may not inject its fault.
  EXPECT_EQ(interrupt(handle, "$PPID", ReliabilityKind::Soak).error().message, "reliability_fault_forbidden");
  EXPECT_EQ(report.fault_commands, 0U);

  auto prefix = interrupt(handle, "$PPID");
  ASSERT_TRUE(prefix) << prefix.error().message;
  EXPECT_GE(prefix->samples, 16000U);
  const auto kept = handle.pcm->read_all();
  ASSERT_TRUE(kept);
  const std::string pcm(kept->begin(), kept->end());
  // The prefix counts samples and the string holds bytes, so 16000 samples cover the first 32000
  // bytes. Audio may have been kept after the prefix was taken, so the digest is compared with the
  // leading part and not with the whole.
  EXPECT_EQ(prefix->sha256, core::sha256_hex(pcm.substr(0, prefix->samples * 2)));

  // Two fault commands go with a single failure event further down: the repeated command is
  // counted but raises no second failure.
  EXPECT_EQ(report.fault_commands, 2U);
  EXPECT_EQ(report.stale_fault_commands, 2U);
  EXPECT_EQ(report.recovery_worker_reads, 1U);
  EXPECT_EQ(report.resume_commands, 1U);
  EXPECT_EQ(report.capture_failure_events, 1U);
  for (const bool proved : {report.indicator_cleared, report.paused_state, report.stopped_handle,
                            report.recovery_checkpoint_saved, report.pre_finish_pcm_verified,
                            report.pre_finish_transcript_verified, report.duplicate_fault_idempotent,
                            report.stale_fault_ignored, report.pre_finish_recovery_verified, report.fault_handled,
                            report.resume_refused, report.dead_pcm_stable}) {
    EXPECT_TRUE(proved);
  }
  // One capture failure told to the front end, and the refused resume.
  const auto errors = payloads("error");
  // This stops the test when the count is wrong, because the lines below index both entries.
  ASSERT_EQ(errors.size(), 2U) << Json(errors).dump();
  EXPECT_EQ(errors[0]["code"], "AUDIO_CAPTURE_FAILED");
  EXPECT_EQ(errors[1]["message"], "Failed to resume recording: Pipeline not running");
  // The failed capture has let go of the pipeline, which agrees with the reason given for the
  // refused resume.
  EXPECT_FALSE(pipeline_held());
  EXPECT_EQ(sealed_case::ui_check_case()->phase, "reliability_fault_ready");

  // The probe describes the meeting as it was saved; the readback is the child's line unchanged.
  const std::string probe_bytes = testing::read_file(root / std::string(feature::kRecoveryProbeFile));
  auto probe = parse_recovery_probe_file(probe_bytes);
  ASSERT_TRUE(probe) << probe.error().message;
  EXPECT_EQ(probe->parent_pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(probe->session, handle.session);
  EXPECT_EQ(probe->generation, handle.generation);
  EXPECT_EQ(probe->partition, meeting(handle.session).parent_path().filename());
  ASSERT_TRUE(probe->pcm);
  // The probe covers all the audio kept by the end, unlike the prefix checked above, which may be
  // shorter.
  EXPECT_EQ(probe->pcm->samples, pcm.size() / 2);
  EXPECT_EQ(probe->pcm->sha256, core::sha256_hex(pcm));
  // The receipt is the digest of the interruption record in the meeting's folder, so the two match
  // as long as that record is not rewritten after the probe.
  EXPECT_EQ(probe->receipt,
            core::sha256_hex(testing::read_file(meeting(handle.session) / "data" / "capture_interruption.json")));
  auto readback = parse_recovery_readback(testing::read_file(root / std::string(kRecoveryReadbackFile)));
  ASSERT_TRUE(readback) << readback.error().message;
  // Acceptance ties the child's line to this process by pid and to the probe by the digest of its
  // exact bytes, so the file's text is passed here and not the parsed probe.
  EXPECT_TRUE(accept_recovery_readback(*readback, static_cast<std::uint32_t>(::getpid()), probe_bytes));
}

// With "$$" the child reports its own pid as the parent while the rest of the line stays as in the
// accepted run, so the refusal rests on that one field. The worker was read once, but the case
// ends before the resume and leaves the probe without a readback.
TEST_F(ReliabilityInterruptionTest, AChildThatNamesItselfAsParentIsRefusedAndItsLineIsNotKept) {
  const ReliabilityHandle handle = start();
  EXPECT_EQ(interrupt(handle, "$$").error().message, "reliability_recovery_worker_report_invalid");
  EXPECT_EQ(report.recovery_worker_reads, 1U);
  EXPECT_TRUE(report.stale_fault_ignored);
  EXPECT_FALSE(report.fault_handled);
  EXPECT_EQ(report.resume_commands, 0U);
  EXPECT_TRUE(fs::exists(root / std::string(feature::kRecoveryProbeFile)));
  EXPECT_FALSE(fs::exists(root / std::string(kRecoveryReadbackFile)));
}

TEST_F(ReliabilityInterruptionTest, LessThanASecondOfAudioInjectsNothing) {
  // Both sources deliver nothing from their start.
  audio->microphone().stall(true);
  // The stalls are set before the start, so that no audio is kept at all; one source left running
  // could still feed the mix.
  audio->system_output().stall(true);
  const ReliabilityHandle handle = start(false);
  EXPECT_EQ(interrupt(handle, "$PPID").error().message, "reliability_prefault_pcm_missing");
  // The refusal comes before any effect: no command was sent, the front end heard no error and the
  // session goes on recording.
  EXPECT_EQ(report.fault_commands, 0U);
  EXPECT_FALSE(saw("error"));
  EXPECT_EQ(testing::run(manager().current_session_state()), storage::SessionState::Recording);
}

}  // namespace
}  // namespace quorvil::selfcheck
