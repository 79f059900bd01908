// The recording UI case's stimuli: the three spoken for real (espeak-ng and ffmpeg) with their
// manifest, and a scripted speaker's files for the sizes and levels the preparation refuses,
// the roots it will not speak into and the files that must be new.
#include "selfcheck/recording_ui/recording_ui_stimuli.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/ui_check_words.h"
#include "support/check_stage_root.h"
#include "support/pulse_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A tone of `bytes` bytes (whole samples, an odd last byte zero) at amplitude `amplitude`.
std::string tone(std::size_t bytes, double amplitude = 8000) {
  std::string pcm(bytes, '\0');
  // The bound leaves the last byte of an odd length at zero. For 32,001 bytes the last sample
  // starts at 31,998 and byte 32,000 is not written.
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    // The cast drops the fraction, which matters for quiet tones: at amplitude 3.0 the samples
    // stay within -2 to 2, at most 2/32768 or about 61 microunits.
    const auto value = static_cast<std::int16_t>(amplitude * std::sin(static_cast<double>(i) / 7.0));
    // Low byte first, the order in which the level function reads its samples.
    pcm[i] = static_cast<char>(value & 0xff);
    pcm[i + 1] = static_cast<char>((value >> 8) & 0xff);
  }
  return pcm;
}

// Writes the files a speaker leaves: the AIFF and the PCM given, for every stimulus alike.
struct ScriptedSpeaker {
  std::string aiff = std::string(200, 'A');
  // 32,000 bytes is the shortest PCM the preparation takes, so the default script passes and a
  // case needs to change just one thing.
  std::string pcm = tone(32000);
  // Shows how far a preparation got: 0 when it refused before speaking, 3 when it spoke all
  // stimuli.
  int calls = 0;

  // The function points back to this object, so the object must live until the preparation has
  // ended. A temporary speaker works within one expression because prepare() runs the task to its
  // end before returning.
  StimulusSpeaker speaker() {
    return [this](fs::path, recording::SpeechFixtureFiles files,
                  recording::SpeechFixtureCodes) -> core::Task<core::Result<std::string>> {
      ++calls;
      testing::write_file(files.aiff, aiff);
      testing::write_file(files.pcm, pcm);
      co_return pcm;
    };
  }
};

class RecordingUiStimuliTest : public ::testing::Test {
 protected:
  // The case state lives outside the fixture, so what an earlier test left is cleared before this
  // one is set. Its root must be the one later given to the preparation, or the preparation
  // refuses to speak.
  RecordingUiStimuliTest() : m_stage(7, "meeting") {
    sealed_case::clear_ui_check_case();
    sealed_case::init_capture_check_state({.which = static_cast<int>(UiCheckCase::RecordingUi), .root = root()});
  }
  // The body runs before the members are destroyed, so the case is cleared while its stage root
  // still exists.
  ~RecordingUiStimuliTest() override { sealed_case::clear_ui_check_case(); }

  const fs::path& root() const { return m_stage.root(); }
  // Blocks until the task is done, with a limit that leaves room for real speech.
  core::Result<std::array<std::string, 3>> prepare(StimulusSpeaker speak) {
    return testing::run(prepare_recording_ui_stimuli(root(), std::move(speak)), 120s);
  }

  testing::CheckStageRoot m_stage;
};

TEST_F(RecordingUiStimuliTest, TheLevelIsTheRootMeanSquareInMicrounits) {
  // Built from single characters because a string literal would end at its first zero byte. Low
  // byte first, 00 80 is -32768, so the level is 32768/32768, or 1,000,000 microunits.
  const std::string full_scale = {'\x00', '\x80', '\x00', '\x80'};  // -32768 twice
  // The two samples cancel out in a plain mean. Squaring first gives 16384/32768, or 500,000
  // microunits.
  const std::string half = {'\x00', '\x40', '\x00', '\xc0'};        // 16384, -16384
  EXPECT_EQ(pcm_rms_microunits(full_scale).rms_microunits, 1'000'000u);
  EXPECT_EQ(pcm_rms_microunits(half).rms_microunits, 500'000u);
  EXPECT_EQ(pcm_rms_microunits(std::string(100, '\0')).rms_microunits, 0u);
  // Three bytes hold one whole sample; the odd byte is left out of the count. The length is given
  // because the text contains a zero byte.
  EXPECT_EQ(pcm_rms_microunits(std::string("\x01\x00\x07", 3)).samples, 1u);
  EXPECT_EQ(pcm_rms_microunits("").samples, 0u);
}

TEST_F(RecordingUiStimuliTest, SpeaksTheThreeStimuliForRealAndListsThem) {
  testing::PrivateSoundRuntime sound;
  auto references = prepare(recording::speak_fixture_text);
  ASSERT_TRUE(references) << references.error().message;
  const auto manifest = testing::read_file(root() / std::string(kRecordingUiStimuliFile));
  EXPECT_TRUE(manifest.starts_with(R"({"after":{"audioBytes":)")) << manifest;
  // The ordered parser keeps the keys as the file has them, so an equal dump shows that the file
  // is compact and in this order. A sorting parser would hide a wrong order.
  const auto parsed = nlohmann::ordered_json::parse(manifest);
  EXPECT_EQ(parsed.dump(), manifest);
  std::vector<std::string> names;
  for (const auto& [name, entry] : parsed.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"after", "before", "paused"}));
  for (std::size_t i = 0; i < kStimuli.size(); ++i) {
    const std::string base = "recording-ui-" + std::string(stimulus_name(kStimuli[i]));
    const auto& entry = parsed[std::string(stimulus_name(kStimuli[i]))];
    // The references follow the order of kStimuli, while the manifest is sorted by name. They must
    // therefore be matched by name here and not by position in the manifest.
    const auto& pcm = (*references)[i];
    EXPECT_EQ(testing::read_file(root() / (base + "-reference.pcm")), pcm);
    EXPECT_GE(pcm.size(), kStimulusPcmMinimum);
    EXPECT_GE(pcm_rms_microunits(pcm).rms_microunits, kStimulusRmsMinimum);
    EXPECT_EQ(entry["pcmBytes"], pcm.size());
    EXPECT_EQ(entry["pcmSha256"], core::sha256_hex(pcm));
    const auto aiff = testing::read_file(root() / (base + ".aiff"));
    EXPECT_EQ(entry["audioBytes"], aiff.size());
    EXPECT_EQ(entry["audioSha256"], core::sha256_hex(aiff));
    EXPECT_EQ(entry.size(), 4u);
  }
  EXPECT_NE(testing::read_file(root() / "recording-ui-paused.txt").find("Tangerine octopus, copper orchard."),
            std::string::npos);
  // A second preparation in that root asks for fresh files.
  EXPECT_EQ(prepare(ScriptedSpeaker().speaker()).error().message, "recording_ui_stimulus_fresh_required");
}

TEST_F(RecordingUiStimuliTest, SizesAndLevelsItRefuses) {
  struct Case {
    const char* name;
    std::function<void(ScriptedSpeaker&)> script;
    std::string expected;  // empty: prepared
  };
  // The sizes sit right at the limits. 31,998 bytes is one whole sample short, and the PCM over 4
  // MiB keeps an even length so that its size alone is refused. The AIFF limit itself is already
  // too large; one byte less passes.
  const Case cases[] = {
      {"a second of sound", [](ScriptedSpeaker&) {}, ""},
      {"a PCM of 31,998 bytes", [](ScriptedSpeaker& s) { s.pcm = tone(31998); }, "recording_ui_stimulus_silent"},
      {"a PCM of odd length", [](ScriptedSpeaker& s) { s.pcm = tone(32001); }, "recording_ui_stimulus_silent"},
      {"all zero samples", [](ScriptedSpeaker& s) { s.pcm = std::string(64000, '\0'); },
       "recording_ui_stimulus_silent"},
      {"a level just under 100", [](ScriptedSpeaker& s) { s.pcm = tone(32000, 3.0); }, "recording_ui_stimulus_silent"},
      {"an empty PCM", [](ScriptedSpeaker& s) { s.pcm.clear(); }, "recording_ui_stimulus_file_invalid"},
      {"a PCM over 4 MiB", [](ScriptedSpeaker& s) { s.pcm = tone(kStimulusPcmLimit + 2); },
       "recording_ui_stimulus_file_invalid"},
      {"an AIFF of 8,388,607 bytes", [](ScriptedSpeaker& s) { s.aiff = std::string(kStimulusAudioLimit - 1, 'A'); },
       ""},
      {"an AIFF of 8,388,608 bytes", [](ScriptedSpeaker& s) { s.aiff = std::string(kStimulusAudioLimit, 'A'); },
       "recording_ui_stimulus_audio_invalid"},
      {"an empty AIFF", [](ScriptedSpeaker& s) { s.aiff.clear(); }, "recording_ui_stimulus_audio_invalid"},
  };
  for (const auto& c : cases) {
    for (const auto& entry : fs::directory_iterator(root())) {
      // Leftover files would be refused before the case's own fault is reached. The name filter
      // leaves the root's own marker in place, without which nothing is prepared.
      if (entry.path().filename().string().starts_with("recording-ui-")) fs::remove(entry.path());
    }
    ScriptedSpeaker speaker;
    c.script(speaker);
    auto prepared = prepare(speaker.speaker());
    EXPECT_EQ(prepared ? std::string() : prepared.error().message, c.expected) << c.name;
    // A bad file ends the preparation at the first stimulus, so the speaker is called once and not
    // three times.
    EXPECT_EQ(speaker.calls, c.expected.empty() ? 3 : 1) << c.name;
  }
}

TEST_F(RecordingUiStimuliTest, LeftOversAskForFreshFilesBeforeTheirStimulusIsSpoken) {
  const auto file = [this](std::string name) {
    // Takes the name by value, as the returned function runs long after the parameter is gone.
    return [this, name] { testing::write_file(root() / name, "left over"); };
  };
  const struct {
    const char* name;
    std::function<void()> arrange;
    // How many stimuli are spoken before the leftover is met. They are checked one at a time, so a
    // file of the last stimulus is found after 2 and the manifest after 3. The dangling link
    // counts as a leftover although its target does not exist.
    int spoken;
  } cases[] = {
      {"the before AIFF", file("recording-ui-before.aiff"), 0},
      {"a dangling link as the before AIFF",
       [this] { fs::create_symlink(root() / "gone.aiff", root() / "recording-ui-before.aiff"); }, 0},
      {"the before PCM", file("recording-ui-before-reference.pcm"), 0},
      {"the before playback marker", file("recording-ui-before-playback.json"), 0},
      {"the before text", file("recording-ui-before.txt"), 0},
      {"the after AIFF", file("recording-ui-after.aiff"), 2},
      {"the manifest", file("recording-ui-stimuli.json"), 3},
  };
  for (const auto& c : cases) {
    for (const auto& entry : fs::directory_iterator(root())) {
      if (entry.path().filename().string().starts_with("recording-ui-")) fs::remove(entry.path());
    }
    c.arrange();
    ScriptedSpeaker speaker;
    auto prepared = prepare(speaker.speaker());
    EXPECT_EQ(prepared ? std::string() : prepared.error().message, "recording_ui_stimulus_fresh_required") << c.name;
    EXPECT_EQ(speaker.calls, c.spoken) << c.name;
  }
}

TEST_F(RecordingUiStimuliTest, SpeaksOnlyIntoTheMarkedRootOfARecordingUiOrWholeMonitorCase) {
  const auto run_case = [this](UiCheckCase which) {
    sealed_case::clear_ui_check_case();
    sealed_case::init_capture_check_state({.which = static_cast<int>(which), .root = root()});
  };
  const struct {
    const char* name;
    std::function<fs::path()> arrange;
    bool prepared;
  } cases[] = {
      {"the whole-monitor case", [&] { run_case(UiCheckCase::WholeMonitorSystem); return root(); }, true},
      {"another case", [&] { run_case(UiCheckCase::RecordingMix); return root(); }, false},
      {"no case", [] { sealed_case::clear_ui_check_case(); return fs::path(); }, false},
      {"a root named through a link", [&] {
         // The link lies beside the root, out of reach of the cleanup below. It leads to the very
         // same directory, so the refusal comes from the way the path is written.
         fs::create_directory_symlink(root(), root().parent_path() / "linked");
         return root().parent_path() / "linked";
       }, false},
      {"a root without its marker", [&] {
         // Nothing puts the marker back, so this case has to stay last; a later one would be
         // refused for the missing marker.
         fs::remove(root() / std::string(sealed_case::kStandaloneUiMarker));
         return root();
       }, false},
  };
  for (const auto& c : cases) {
    for (const auto& entry : fs::directory_iterator(root())) {
      if (entry.path().filename().string().starts_with("recording-ui-")) fs::remove(entry.path());
    }
    // Sets up an accepted case first, so each arrangement changes one condition of a preparation
    // that would otherwise pass.
    run_case(UiCheckCase::RecordingUi);
    auto given = c.arrange();
    // An empty path from a case means the usual root, as for the one that only clears the case
    // state.
    if (given.empty()) given = root();
    ScriptedSpeaker speaker;
    auto prepared = testing::run(prepare_recording_ui_stimuli(given, speaker.speaker()), 120s);
    EXPECT_EQ(prepared ? std::string() : prepared.error().message,
              c.prepared ? "" : "recording_ui_stimulus_seal_required")
        << c.name;
    EXPECT_EQ(speaker.calls, c.prepared ? 3 : 0) << c.name;
  }
}

TEST_F(RecordingUiStimuliTest, PlaybackMarkerCases) {
  const struct {
    const char* name;
    // None and empty text differ: without a file the stimulus is not played yet, while an empty
    // file is an error.
    std::optional<std::string> content;  // none: nothing there
    std::string expected;                // "played", "not played" or the code
  } cases[] = {
      {"absent", std::nullopt, "not played"},
      {"completed", R"({"completed": true})", "played"},
      {"completed, compact", R"({"completed":true})", "played"},
      {"not completed", R"({"completed": false})", "recording_ui_playback_marker_invalid"},
      {"another key", R"({"completed": true, "at": 1})", "recording_ui_playback_marker_invalid"},
      {"repeated key", R"({"completed": true, "completed": true})", "recording_ui_playback_marker_invalid"},
      {"one", R"({"completed": 1})", "recording_ui_playback_marker_invalid"},
      {"not JSON", "played", "recording_ui_playback_marker_invalid"},
      {"empty", "", "recording_ui_stimulus_file_invalid"},
      {"over 1,024 bytes", R"({"completed": true})" + std::string(1010, ' '), "recording_ui_stimulus_file_invalid"},
  };
  // Files that are empty or too large get the file code; readable content other than exactly one
  // true completed key gets the marker code. The padded marker is still valid JSON, 19 bytes and
  // 1,010 spaces, so its size of 1,029 alone is refused.
  for (const auto& c : cases) {
    testing::TempDir dir;
    if (c.content) testing::write_file(dir / playback_marker_name(Stimulus::Paused), *c.content);
    auto read = read_recording_ui_playback_marker(dir.path(), Stimulus::Paused);
    EXPECT_EQ(read ? (*read ? "played" : "not played") : read.error().message, c.expected) << c.name;
  }
  testing::TempDir linked;
  // A link to nothing must not be taken for an absent marker, which would read as not played yet
  // and keep a step waiting.
  fs::create_symlink(linked / "gone", linked / "recording-ui-after-playback.json");
  EXPECT_EQ(read_recording_ui_playback_marker(linked.path(), Stimulus::After).error().message,
            "recording_ui_stimulus_file_invalid");
  EXPECT_EQ(playback_marker_name(Stimulus::Before), "recording-ui-before-playback.json");
}

}  // namespace
}  // namespace quorvil::selfcheck
