// The reliability check's speech: cue 0's spoken text, the kind's number of cue sets and their
// manifest, the stop at a cue whose audio is there already, the PCM's bounds with a scripted
// speaker, and the two cues of an interruption spoken for real by espeak-ng and ffmpeg.
#include "selfcheck/reliability/reliability_speech.h"

#include <gtest/gtest.h>

#include "core/sha256.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/capture/capture_report.h"
#include "selfcheck/reliability/playback_manifest.h"
#include "support/pulse_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives every test an empty root, a report and a list of the cues spoken, and runs the speech step
// to its end on them. The tests then look at the files in the root, at the report the step filled
// in and at the order in spoken.
class ReliabilitySpeechTest : public ::testing::Test {
 protected:
  ReliabilitySpeechTest() {
    // The check's state is shared by the process and the speech step sets its phase, so it has to
    // exist before make is called. The root may be used here although it is declared further down,
    // because members are constructed before this body runs.
    EXPECT_TRUE(sealed_case::init_capture_check_state(*parse_capture_case("recording-soak", root.path())));
  }
  // The state outlives the fixture unless it is cleared, and would carry this test's root over to
  // the next one.
  ~ReliabilitySpeechTest() override { sealed_case::clear_ui_check_case(); }

  // Writes the cue's AIFF and a PCM of `pcm_bytes` (the one of cue `odd_cue` of `odd_bytes`).
  StageSpeaker scripted(std::size_t pcm_bytes = 32000, std::size_t odd_cue = 99, std::size_t odd_bytes = 0) {
    // The coroutine reads its sizes through the closure and the fixture through this, so both must
    // live until the task has finished.
    return [=, this](fs::path where, std::size_t index) -> core::Task<core::Result<std::string>> {
      EXPECT_EQ(where, root.path());
      spoken.push_back(index);
      // Every byte is the cue's index, so a test can tell whose audio it got back: cue 3 gives
      // 32000 bytes of 3. The default odd cue, 99, matches no index.
      const std::string pcm(index == odd_cue ? odd_bytes : pcm_bytes, static_cast<char>(index));
      testing::write_file(where / stage_audio_name(index), "FORM" + std::to_string(index));
      testing::write_file(where / stage_pcm_name(index), pcm);
      co_return pcm;
    };
  }
  core::Result<ManifestContents> make(ReliabilityKind kind, StageSpeaker speaker) {
    return testing::run(make_reliability_speech(root.path(), kind, report, std::move(speaker)), 120s);
  }

  testing::TempDir root{testing::memory_backed_parent()};
  ReliabilityReport report;
  std::vector<std::size_t> spoken;
};

TEST_F(ReliabilitySpeechTest, CueZerosPassageIsTheTemplatesFencedLineWithItsWord) {
  // Pins the template's length, so a change of wording or white space is noticed even outside the
  // passages compared below.
  EXPECT_EQ(kReliabilitySpeechTemplate.size(), 796U);
  EXPECT_EQ(reliability_speech_text(0).value(),
            "This is the amber recording checkpoint. The team approved the community lighting project. The agreed "
            "budget is forty-two thousand dollars. Alice owns the purchase review and must complete it by Friday. Bob "
            "will replace seven failed lamps before launch. The launch remains blocked until those replacements pass "
            "inspection. Alice will send the written recap on Friday. To confirm this recording checkpoint, the final "
            "word is amber.");
  // Cues run from 0 to 9: index 9 has the last word, and index 10 is an error rather than a return
  // to the first.
  EXPECT_NE(reliability_speech_text(9).value().find("the final word is juniper."), std::string::npos);
  EXPECT_EQ(reliability_speech_text(10).error().message, "reliability_speech_missing");
}

TEST_F(ReliabilitySpeechTest, EachKindMakesItsCueSetsAndAManifestReadBackUnchanged) {
  auto made = make(ReliabilityKind::Soak, scripted());
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(spoken.size(), 10U);
  const std::string manifest = testing::read_file(root / std::string(kPlaybackManifestFile));
  EXPECT_EQ(made->manifest_sha256, core::sha256_hex(manifest));
  // Reading the files back through the manifest must give the same audio that the step returned
  // from memory.
  EXPECT_EQ(read_playback_manifest(root.path(), ReliabilityKind::Soak).value().stage_pcm, made->stage_pcm);
  EXPECT_EQ(made->stage_pcm.at(3), std::string(32000, '\3'));
  EXPECT_EQ(testing::read_file(root / "reliability-speech-03.txt"), reliability_speech_text(3).value());
  // The mask drops special mode bits; what remains must be exactly read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(fs::status(root / "reliability-speech-03.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(report.playback_manifest_verified);
  EXPECT_EQ(sealed_case::ui_check_case()->phase, "reliability_starting");
  // A second run in the same root finds its first text file there.
  EXPECT_EQ(make(ReliabilityKind::Soak, scripted()).error().message, "reliability_fresh_file_required");
}

TEST_F(ReliabilitySpeechTest, AnInterruptionMakesTwoCueSets) {
  ASSERT_TRUE(make(ReliabilityKind::Interruption, scripted()));
  // The cues are spoken one after another from index 0.
  EXPECT_EQ(spoken, (std::vector<std::size_t>{0, 1}));
  EXPECT_FALSE(fs::exists(root / "reliability-speech-02.txt"));
  EXPECT_EQ(core::Json::parse(testing::read_file(root / std::string(kPlaybackManifestFile)))["stages"].size(), 2U);
}

TEST_F(ReliabilitySpeechTest, ACueWhoseAudioIsThereStopsTheRunAfterItsText) {
  // A directory takes the audio's name, which shows that an entry of another type also counts as
  // there. The text of cue 3 is written before its audio name is tested, so the text exists while
  // cue 3 is never spoken. The manifest comes after all the cues, so a stopped run has none.
  fs::create_directory(root / "reliability-speech-03.aiff");
  EXPECT_EQ(make(ReliabilityKind::SoakLong, scripted()).error().message, "reliability_fresh_file_required");
  EXPECT_EQ(spoken, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(fs::exists(root / "reliability-speech-03.txt"));
  EXPECT_TRUE(fs::exists(root / "reliability-speech-02.pcm"));
  EXPECT_FALSE(fs::exists(root / std::string(kPlaybackManifestFile)));
  EXPECT_FALSE(report.playback_manifest_verified);
}

TEST_F(ReliabilitySpeechTest, AStagesPcmMustBeWholeSamplesOfOneToFiftySeconds) {
  // At 16,000 samples of two bytes, one second is 32,000 bytes, the shortest accepted. The upper
  // end is left out: 1,600,000 bytes are exactly 50 s and refused, while 1,599,998 are one sample
  // less and accepted. 32,001 bytes would split a sample.
  const std::vector<std::pair<std::size_t, bool>> cases = {
      {32000, true}, {1599998, true}, {31998, false}, {32001, false}, {1600000, false}};
  for (const auto& [bytes, good] : cases) {
    // Files left by the previous row would stop the run with reliability_fresh_file_required
    // before any length was tested.
    for (const auto& entry : fs::directory_iterator(root.path())) fs::remove_all(entry.path());
    // Cue 0 keeps a valid second of audio and cue 1 gets the row's size, so a refusal is about the
    // second cue.
    auto made = make(ReliabilityKind::Interruption, scripted(32000, 1, bytes));
    if (good) {
      EXPECT_TRUE(made) << bytes << ": " << made.error().message;
    } else {
      ASSERT_FALSE(made) << bytes;
      EXPECT_EQ(made.error().message, "reliability_speech_duration_invalid") << bytes;
    }
  }
}

TEST_F(ReliabilitySpeechTest, TheTwoCuesOfAnInterruptionAreSpokenAndDecodedForReal) {
  testing::PrivateSoundRuntime sound;
  auto read = make(ReliabilityKind::Interruption, reliability_stage_speaker());
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->stage_pcm.size(), 2U);
  // About 26 seconds of speech each.
  for (const auto& pcm : read->stage_pcm) {
    // 32,000 bytes are one second, so the limits are 20 and 35 s, wide enough for the voice's pace
    // to differ.
    EXPECT_GT(pcm.size(), 20U * 32000);
    EXPECT_LT(pcm.size(), 35U * 32000);
  }
  const std::string aiff = testing::read_file(root / "reliability-speech-00.aiff");
  EXPECT_EQ(aiff.substr(0, 4), "FORM");
}

}  // namespace
}  // namespace quorvil::selfcheck
