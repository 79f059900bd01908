// The playback manifest's reader: the kind's number of stages, their order and names, every
// stage file read again with its size and digest, the PCM's bounds, and the strict form.
#include "selfcheck/reliability/playback_manifest.h"

#include <gtest/gtest.h>

#include "core/sha256.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// Writes a folder of stage files with a manifest that describes them, then compares what the
// reader answers with the expected word or error code. The manifest comes from the program's own
// serializer, so a folder left as made is accepted and a refusal can be put down to the one thing
// a case changed. Data goes from make() through an optional edit and write() to answer(), which
// reads everything from disk again. All of them share one root folder, so a test that runs many
// cases empties it before each.
class PlaybackManifestTest : public ::testing::Test {
 public:
  // Stages whose PCM is `pcm_bytes` long (the first one's `first_pcm`), their manifest written.
  PlaybackManifest make(std::size_t stages, std::size_t pcm_bytes = 32000, std::size_t first_pcm = 32000) {
    PlaybackManifest manifest;
    for (std::size_t i = 0; i < stages; ++i) {
      // Length and letter both depend on the stage, so no two audio files share a size or digest.
      // Stage 3 has 4 + 103 = 107 bytes, the last 103 of them 'd'.
      const std::string audio = "FORM" + std::string(100 + i, static_cast<char>('a' + i));
      // PCM is filled with the stage's own number, which lets a test tell from the bytes which
      // stage it was given: stage 9 is all \x09.
      const std::string pcm(i == 0 ? first_pcm : pcm_bytes, static_cast<char>(i));
      testing::write_file(root / stage_audio_name(i), audio);
      testing::write_file(root / stage_pcm_name(i), pcm);
      // Sizes and digests are taken from the strings in memory, so a later change to a file leaves
      // the manifest with the old values.
      manifest.stages.push_back(PlaybackStage{i, stage_audio_name(i), core::sha256_hex(audio), audio.size(),
                                              stage_pcm_name(i), core::sha256_hex(pcm), pcm.size()});
    }
    write(serialize_playback_manifest(manifest));
    return manifest;
  }
  void write(const std::string& text) { testing::write_file(root / std::string(kPlaybackManifestFile), text); }
  // Folds success and failure into one string, so that a table can hold either as its expected
  // answer.
  std::string answer(ReliabilityKind kind) {
    auto read = read_playback_manifest(root.path(), kind);
    return read ? "ok" : read.error().message;
  }

  testing::TempDir root{testing::memory_backed_parent()};
};

TEST_F(PlaybackManifestTest, TheKindsStagesAreReadWithTheirPcmAndTheManifestsDigest) {
  make(10);
  const std::string bytes = testing::read_file(root / std::string(kPlaybackManifestFile));
  // Pins the written form as well: the order of the keys, no spaces between them, and a stage
  // number of two digits in the file name.
  EXPECT_TRUE(bytes.starts_with(R"({"version":1,"stages":[{"index":0,"file":"reliability-speech-00.aiff","sha256":")"));
  auto read = read_playback_manifest(root.path(), ReliabilityKind::Soak);
  ASSERT_TRUE(read) << read.error().message;
  // The digest is of the manifest's bytes as they lie on disk, not of a form serialized again
  // after parsing.
  EXPECT_EQ(read->manifest_sha256, core::sha256_hex(bytes));
  ASSERT_EQ(read->stage_pcm.size(), 10U);
  EXPECT_EQ(read->stage_pcm[9], std::string(32000, '\x09'));
  EXPECT_EQ(answer(ReliabilityKind::SoakLong), "ok");
  EXPECT_EQ(answer(ReliabilityKind::Interruption), "reliability_manifest_invalid");
  // Replaces the manifest and the first two stages. The files of stages 2 to 9 stay in the folder,
  // and the next line shows that files the manifest does not list are no reason to refuse it.
  make(2);
  EXPECT_EQ(answer(ReliabilityKind::Interruption), "ok");
  EXPECT_EQ(answer(ReliabilityKind::SoakSystem), "reliability_manifest_invalid");
}

TEST_F(PlaybackManifestTest, AChangedStageOrAManifestOfAnotherShapeIsRefused) {
  struct Case {
    std::string name;
    // Gets the fixture and the manifest as make() returned it. Editing that manifest has no effect
    // on the folder until the change writes it.
    std::function<void(PlaybackManifestTest&, PlaybackManifest&)> change;  // rewrites what it changes
    std::string answer;
  };
  // For edits that the struct can express. The inner lambda holds its own copy of edit, because it
  // is called long after this one has returned.
  auto rewritten = [](std::function<void(PlaybackManifest&)> edit) {
    return [edit](PlaybackManifestTest& t, PlaybackManifest& m) {
      edit(m);
      t.write(serialize_playback_manifest(m));
    };
  };
  // For shapes that PlaybackManifest has no member for, such as an unknown key: the edit is made
  // on the parsed JSON, and its dump is written.
  auto as_json = [](std::function<void(core::Json&)> edit) {
    return [edit](PlaybackManifestTest& t, PlaybackManifest& m) {
      core::Json value = core::Json::parse(serialize_playback_manifest(m));
      edit(value);
      t.write(value.dump());
    };
  };
  const std::vector<Case> cases = {
      {"as made", [](auto&, auto&) {}, "ok"},
      {"nine stages", rewritten([](auto& m) { m.stages.pop_back(); }), "reliability_manifest_invalid"},
      {"two stages swapped", rewritten([](auto& m) { std::swap(m.stages[1], m.stages[2]); }),
       "reliability_manifest_invalid"},
      {"a one-digit name", rewritten([](auto& m) { m.stages[3].file = "reliability-speech-3.aiff"; }),
       "reliability_manifest_invalid"},
      {"version 2", rewritten([](auto& m) { m.version = 2; }), "reliability_manifest_invalid"},
      {"an extra key", as_json([](auto& j) { j["extra"] = true; }), "reliability_manifest_invalid"},
      {"an extra key in a stage", as_json([](auto& j) { j["stages"][4]["extra"] = true; }),
       "reliability_manifest_invalid"},
      {"text after it", [](auto& t, auto& m) { t.write(serialize_playback_manifest(m) + " x"); },
       "reliability_manifest_invalid"},
      {"a key twice",
       [](auto& t, auto& m) {
         // Takes off the closing brace and adds the version again with the same value, so the
         // repetition is the one thing left to refuse.
         const std::string text = serialize_playback_manifest(m);
         t.write(text.substr(0, text.size() - 1) + R"(,"version":1})");
       },
       "reliability_manifest_invalid"},
      {"a PCM byte changed",
       [](auto& t, auto&) { testing::write_file(t.root / stage_pcm_name(5), std::string(32000, '\x06')); },
       "reliability_manifest_changed"},
      {"an audio byte appended",
       [](auto& t, auto&) {
         // The old content is read in full before the file is written, so the file ends up one
         // byte longer than the size in the manifest.
         testing::write_file(t.root / stage_audio_name(7), testing::read_file(t.root / stage_audio_name(7)) + "x");
       },
       "reliability_manifest_changed"},
      {"a stage file replaced by a link",
       [](auto& t, auto&) {
         // The link leads to the very bytes that the manifest describes. Size and digest would
         // still match, so the refusal comes from the link itself.
         fs::rename(t.root / stage_pcm_name(2), t.root / "elsewhere.pcm");
         fs::create_symlink(t.root / "elsewhere.pcm", t.root / stage_pcm_name(2));
       },
       "reliability_private_file_invalid"},
      {"a missing manifest", [](auto& t, auto&) { fs::remove(t.root / std::string(kPlaybackManifestFile)); },
       "reliability_private_file_invalid"},
  };
  for (const auto& c : cases) {
    // Without this, the moved PCM and the link of an earlier case would still be there, and make()
    // would write its stage through the link.
    for (const auto& entry : fs::directory_iterator(root.path())) fs::remove(entry.path());
    auto manifest = make(10);
    c.change(*this, manifest);
    EXPECT_EQ(answer(ReliabilityKind::Soak), c.answer) << c.name;
  }
}

TEST_F(PlaybackManifestTest, AStagesPcmLastsOneToFiftySecondsInWholeSamples) {
  // One second is 16,000 samples of two bytes, so 32,000 bytes pass and one sample less, 31,998,
  // does not. Fifty seconds are 1,600,000 bytes: that length is refused, and one sample below it
  // is the longest accepted here. 32,001 lies within the range but ends in half a sample.
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {32000, "ok"},
      {1599998, "ok"},
      {31998, "reliability_manifest_changed"},
      {1600000, "reliability_manifest_changed"},
      {32001, "reliability_manifest_changed"},
  };
  for (const auto& [bytes, expected] : cases) {
    for (const auto& entry : fs::directory_iterator(root.path())) fs::remove(entry.path());
    // The first stage alone has the length under test. The second keeps a valid 32,000 bytes, so
    // the answer depends on the first.
    make(2, 32000, bytes);
    EXPECT_EQ(answer(ReliabilityKind::Interruption), expected) << bytes;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
