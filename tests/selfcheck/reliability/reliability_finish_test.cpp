// The end of a reliability recording in the program's own states, on the fake audio source and
// the fake realtime speech service: the finish refuses what it must not finish, runs the
// production finish, and the saved meeting is then proved against its artifact row by row.
#include "selfcheck/reliability/reliability_finish.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "core/sha256.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/capture/capture_report.h"
#include "selfcheck/recording/mounted_recording_check.h"
#include "selfcheck/recording/recording_wavs.h"
#include "selfcheck/reliability/saved_meeting_check.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"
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

constexpr std::int64_t kFinishAccount = 7;
// Bit 9, the value 512, which is the highest cue bit these tests accept.
constexpr std::uint16_t kJuniper = 1U << 9;

// At 16000 samples a second, 14400 samples are 0.9 s. Both limits are inclusive: 16000 samples at
// a level of 100 pass, while one sample or one unit less fails, however large the other value is.
TEST(ReliabilityFinishRuleTest, OnlyASecondOfAudibleAudioIsSubstantial) {
  EXPECT_FALSE(capture_substantial(14400, 200000)) << "0.9 s, loud";
  EXPECT_FALSE(capture_substantial(15999, 200000));
  EXPECT_TRUE(capture_substantial(16000, 100));
  EXPECT_FALSE(capture_substantial(960000, 99)) << "silent";
}

// The reload's side of the persistence rule: a finished state and no context file.
TEST(ReliabilityFinishRuleTest, OnlyAFinishedReloadWithoutContextFilesMatches) {
  const std::tuple<const char*, Json, bool> rows[] = {
      {"ready", {{"state", "ready"}, {"contextFiles", Json::array()}}, true},
      {"completed", {{"state", "completed"}, {"contextFiles", Json::array()}}, true},
      {"processing", {{"state", "processing"}, {"contextFiles", Json::array()}}, false},
      {"one context file", {{"state", "ready"}, {"contextFiles", Json::array({"notes.md"})}}, false},
      {"no context list", {{"state", "ready"}}, false},
  };
  for (const auto& [name, data, matches] : rows) {
    // Both answers have to hold. A missing context list does not count as an empty one.
    const auto reloaded = recording::read_reloaded_meeting(data);
    EXPECT_EQ(reloaded.completed && reloaded.no_context_files, matches) << name;
  }
}

// Runs a recording against a scripted speech peer in a root of its own. finish() and verify()
// drive the two steps under test, and saved_artifact() builds the description of the meeting that
// verify() is given.
class ReliabilityFinishTest : public ::quorvil::recording::RecordingTest {
 protected:
  ReliabilityFinishTest() {
    std::ofstream(root / std::string(sealed_case::kStandaloneUiMarker)) << sealed_case::kStandaloneUiMarkerContent;
    settings::AsrTranscriptionSettings asr;
    asr.use_custom_audio_capture = true;
    asr.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
    set_asr(asr);
    sealed_case::clear_ui_check_case();
    EXPECT_TRUE(sealed_case::init_capture_check_state(*parse_capture_case("recording-soak", root)));
    // The one live line: juniper as a word, amber only inside a longer word.
    const Json line = {{"message_type", "committed_transcript_with_timestamps"}, {"text", "Ambers of the juniper."}};
    // The unnamed stream closes at the end of this statement, so the script is complete before the
    // peer starts. The line is tied to 16000 bytes, which are 8000 samples or half a second of
    // audio.
    std::ofstream(root / "speech.json")
        << Json{{"after_audio", Json::array({{{"bytes", 16000}, {"frames", Json::array({line})}}})}}.dump();
    auto peer = testing::PeerProcess::start("realtime_stt_peer.py", {"--script", (root / "speech.json").string()});
    EXPECT_TRUE(peer) << peer.error().message;
    // The peer moves into the fixture so that it outlives the constructor. If it did not start, no
    // address is set and the expectation above has already failed the test.
    if (peer) realtime.emplace(std::move(*peer));
    if (realtime) set_keys(realtime->url("/v1/speech-to-text/realtime", "ws"));
  }
  // A test that stops early may leave its recording running. It is stopped here, while the
  // collector and the working folder still exist.
  ~ReliabilityFinishTest() override {
    stop_everything();
    sealed_case::clear_ui_check_case();
  }

  // Asks for the juniper cue only, the one whole cue word in the scripted line. The handle is only
  // read, so a refused finish can be tried again with it.
  core::Result<RecordingArtifact> finish(const ReliabilityHandle& handle, std::int64_t account,
                                         std::optional<RecordingPrefix> prefix = std::nullopt) {
    ReliabilityFinish finish{root, harness.app(), account, kJuniper, std::move(prefix)};
    return testing::run(finish_reliability_recording(std::move(finish), handle, collector, report), 200s);
  }
  core::Result<std::uint64_t> verify(const RecordingArtifact& artifact, std::int64_t account = kFinishAccount) {
    return testing::run(verify_saved_meeting(harness.app(), root, manager().store(), artifact, account), 60s);
  }
  void write_summary(const std::string& id, std::string_view text) {
    std::ofstream(storage::session_dir_path(manager().store(), id) / "summary.md", std::ios::trunc) << text;
  }
  // The artifact of the meeting as it is saved now, its capture all of the saved audio.
  RecordingArtifact saved_artifact(const std::string& id) {
    const auto& store = manager().store();
    RecordingArtifact artifact;
    artifact.session = id;
    const auto lines = speaker_evidence::load_speaker_state(store, id).value().lines;
    artifact.transcript = core::sha256_hex(storage::serialize_transcript_line(lines).value());
    const auto summary = storage::read_session_summary(store, id).value();
    artifact.summary = core::sha256_hex(summary.value_or(""));
    const auto wavs = recording::verify_recording_wavs(store, id).value();
    artifact.wav = wavs.digest;
    // Each sample takes two bytes.
    artifact.captured_samples = wavs.pcm.size() / 2;
    artifact.captured_prefix = core::sha256_hex(wavs.pcm);
    artifact.cue_mask = kJuniper;
    return artifact;
  }

  fs::path root = fs::canonical(dir());
  testing::ScopedCwd working{root};
  ReliabilityEventCollector collector;
  ReliabilityReport report;
};

TEST_F(ReliabilityFinishTest, TheFinishRefusesWhatItDoesNotOwnThenFinishesAndTheSavedMeetingIsProved) {
  ReliabilityStart start{root, "Reliability soak", kFinishAccount, harness.app(), ReliabilityKind::Soak};
  auto started = testing::run(start_reliability_recording(std::move(start), collector, report), 70s);
  ASSERT_TRUE(started) << started.error().message;
  const ReliabilityHandle handle = *started;
  // The refusal leaves the recording running, which the later finish with the right account
  // depends on.
  EXPECT_EQ(finish(handle, kFinishAccount + 1).error().message, "reliability_finish_ownership_changed");
  // More than 48000 bytes are more than 24000 samples, or 1.5 s, so the audio is past the
  // one-second limit. The live line has to be there too before the finish is tried.
  ASSERT_TRUE(testing::wait_until([&] { return collector.lines().copy().lines > 0 && handle.pcm->size() > 48000; }, 30s));
  // "xx" is two bytes, the length of one sample, so the prefix has a fitting size and only its
  // content differs from the recorded audio.
  EXPECT_EQ(finish(handle, kFinishAccount, RecordingPrefix{1, core::sha256_hex("xx")}).error().message,
            "reliability_interrupted_prefix_lost");
  // Neither refusal so far has sent a finish command.
  EXPECT_EQ(report.finish_commands, 0U);

  // The production finish runs; this world has no summary service, so the saved meeting has no
  // summary, which ends the step after the finish.
  EXPECT_EQ(finish(handle, kFinishAccount).error().message, "reliability_summary_missing");
  // The count shows that the finish itself ran, although the step as a whole failed on the
  // summary.
  EXPECT_EQ(report.finish_commands, 1U);
  EXPECT_TRUE(report.live_before_finish);
  EXPECT_GE(report.captured_samples, 24000U);
  EXPECT_GT(report.rms_microunits, 100U);
  EXPECT_TRUE(collector.lines().copy().closed);
  EXPECT_FALSE(pipeline_held());

  const std::string id = handle.session;
  write_summary(id, "Budget: the team agreed.\n");
  RecordingArtifact artifact = saved_artifact(id);
  // The saved audio may be longer than what the finish counted, but not shorter.
  EXPECT_GE(artifact.captured_samples, report.captured_samples);
  auto facts = verify(artifact);
  ASSERT_TRUE(facts) << facts.error().message;
  EXPECT_EQ(*facts, 1U);
  // A prefix of the saved audio is as good as all of it.
  RecordingArtifact shorter = artifact;
  // 16000 samples are the first 32000 bytes. This shorter capture is not reported as a changed
  // artifact; the refusal is about the interrupted prefix inside it.
  shorter.captured_samples = 16000;
  shorter.captured_prefix = core::sha256_hex(recording::verify_recording_wavs(manager().store(), id).value().pcm.substr(0, 32000));
  shorter.interrupted_prefix = RecordingPrefix{8000, ""};
  EXPECT_EQ(verify(shorter).error().message, "reliability_interrupted_prefix_lost");

  struct Row {
    const char* name;
    std::function<void(RecordingArtifact&)> change;
    std::string code;
  };
  // Mask 1024 is bit 10, one above the highest cue. Mask 1 asks for amber, which the transcript
  // has only inside "Ambers", so cues match whole words. Half the unsigned maximum plus one is
  // 2^63, too large for a signed count, and doubling it to bytes would wrap round to 0; it is
  // refused as invalid, not as changed.
  const Row rows[] = {
      {"mask 0", [](RecordingArtifact& a) { a.cue_mask = 0; }, "reliability_saved_transcript_cues_missing"},
      {"mask 1024", [](RecordingArtifact& a) { a.cue_mask = 1024; }, "reliability_saved_transcript_cues_missing"},
      {"amber inside ambers", [](RecordingArtifact& a) { a.cue_mask = 1; }, "reliability_saved_transcript_cues_missing"},
      {"one sample more than saved", [](RecordingArtifact& a) { ++a.captured_samples; }, "reliability_artifact_changed"},
      {"no sample", [](RecordingArtifact& a) { a.captured_samples = 0; }, "reliability_artifact_changed"},
      {"past a signed count",
       [](RecordingArtifact& a) { a.captured_samples = std::numeric_limits<std::uint64_t>::max() / 2 + 1; },
       "reliability_artifact_invalid"},
      {"another audio digest", [](RecordingArtifact& a) { a.wav[0] ^= 1; }, "reliability_artifact_changed"},
      {"another transcript digest", [](RecordingArtifact& a) { a.transcript[0] ^= 1; }, "reliability_artifact_changed"},
      {"another summary digest", [](RecordingArtifact& a) { a.summary[0] ^= 1; }, "reliability_artifact_changed"},
      {"a meeting outside the root", [](RecordingArtifact& a) { a.session = "../x"; }, "reliability_session_not_isolated"},
  };
  for (const auto& row : rows) {
    RecordingArtifact changed = artifact;
    row.change(changed);
    auto answer = verify(changed);
    ASSERT_FALSE(answer) << row.name;
    EXPECT_EQ(answer.error().message, row.code) << row.name;
  }
  // The artifact is the good one; only the account differs, and the meeting does not count as that
  // account's.
  EXPECT_EQ(verify(artifact, kFinishAccount + 1).error().message, "reliability_session_not_isolated");

  // The artifact is built again after each rewrite, so its digest fits and the refusal is about
  // the text: blank space counts as empty.
  write_summary(id, " \n\n  ");
  EXPECT_EQ(verify(saved_artifact(id)).error().message, "reliability_saved_content_empty");
  // Text alone is not enough; a summary that names none of the expected facts is refused.
  write_summary(id, "Nothing was decided.");
  EXPECT_EQ(verify(saved_artifact(id)).error().message, "reliability_summary_facts_missing");
  // This fuller summary answers 5 where the budget line alone gave 1, so the result tells how much
  // the summary holds and not just that it passed.
  write_summary(id, "BUDGET for Friday; the recap by Alice; lamps.");
  EXPECT_EQ(verify(saved_artifact(id)).value(), 5U);
}

}  // namespace
}  // namespace quorvil::selfcheck
