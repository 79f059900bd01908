// Which entries of a meeting's audio folder are WAV chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "batch_transcription/audio_chunk_listing.h"
#include "support/temp_dir.h"

namespace quorvil::batch_transcription {
namespace {

namespace fs = std::filesystem;

// Names are judged by their last extension with case ignored. `.wav` is left out because a leading
// dot starts a name without an extension, while `..wav` has the extension `.wav`.
TEST(AudioChunkListing, OnlyNamesWhoseLastExtensionIsWavCount) {
  testing::TempDir dir;
  // The bytes ff fe are not valid UTF-8, so a listing that converted names to text on the way
  // would lose or alter this one.
  const std::string non_utf8 = std::string("\xff\xfe", 2) + ".wav";
  for (const char* name : {"a.wav", "b.WAV", "c.Wav", "d.wave", "e.wav.tmp", "f.wav ", "g.", "h", "wav", ".wav",
                                  "..wav", "x.y.wav"}) {
    std::ofstream(dir.path() / name) << "x";
  }
  std::ofstream(dir.path() / non_utf8) << "x";
  // A folder with a matching name is expected in the list: the entry's type plays no part.
  fs::create_directory(dir.path() / "folder.wav");

  auto listed = list_audio_chunk_paths(dir.path());
  // Directory order is unspecified, so both lists are sorted before they are compared.
  std::sort(listed.begin(), listed.end());
  std::vector<fs::path> expected;
  for (const char* name : {"a.wav", "b.WAV", "c.Wav", "..wav", "x.y.wav", "folder.wav"}) expected.push_back(dir.path() / name);
  expected.push_back(dir.path() / non_utf8);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  // The name stays the platform's bytes.
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const fs::path& p) { return p.filename().native() == non_utf8; }));

  // A folder that does not exist gives an empty list and no error, just like an empty folder.
  EXPECT_TRUE(list_audio_chunk_paths(dir.path() / "missing").empty());
  testing::TempDir empty;
  EXPECT_TRUE(list_audio_chunk_paths(empty.path()).empty());
}

}  // namespace
}  // namespace quorvil::batch_transcription
