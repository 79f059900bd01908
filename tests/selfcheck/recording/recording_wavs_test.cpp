/*
 * Builds small WAV files in memory and checks how their PCM is read, how captured audio is matched
 * against it and how a session's audio folder is verified. The builders nest: little-endian fields
 * go into padded chunks, chunks go under one RIFF header, and the accepted form is a mono 16 kHz
 * format chunk followed by a data chunk. The folder tests write such files under account 7's
 * meeting-1 and compare error codes.
 */
#include "selfcheck/recording/recording_wavs.h"

#include <gtest/gtest.h>

#include "core/sha256.h"
#include "storage/account_scope.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::recording {
namespace {

namespace fs = std::filesystem;

// Low byte first, as WAV needs it: le(16000, 2) is 0x80 0x3e. Bytes of the value above `width` are
// dropped.
std::string le(std::uint32_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

std::string chunk(std::string_view id, std::string_view data) {
  std::string bytes = std::string(id) + le(static_cast<std::uint32_t>(data.size()), 4) + std::string(data);
  // The pad byte is not counted in the size field: "xyz" has size 3 but takes 4 bytes. Without it
  // a reader that skips to even offsets would miss the next chunk's header.
  if (data.size() % 2) bytes += '\0';
  return bytes;
}

std::string format(std::uint16_t channels, std::uint32_t rate) {
  return chunk("fmt ",
               le(1, 2) + le(channels, 2) + le(rate, 4) + le(rate * 2 * channels, 4) + le(2 * channels, 2) + le(16, 2));
}

// The RIFF size covers "WAVE" and the chunks but not its own 8-byte header. For 8 bytes of PCM
// that is 4 + 24 + 16 = 44, in a file of 52 bytes.
std::string riff(std::string_view chunks) {
  return "RIFF" + le(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + std::string(chunks);
}

std::string speech_wav(std::string_view pcm) { return riff(format(1, 16000) + chunk("data", pcm)); }

TEST(WavPcmTest, OnlySixteenKilohertzMonoWithEvenDataIsSpeech) {
  const std::string pcm = "abcdefgh";
  struct Case {
    std::string name;
    std::string file;
    std::string answer;
  };
  // The 7-byte tail is one byte short of a chunk header and is ignored, while a data chunk that
  // claims 100 bytes with 8 left fails the file. The odd-sized LIST chunk between two data chunks
  // checks that the pad byte is skipped.
  const Case cases[] = {
      {"plain", speech_wav(pcm), pcm},
      {"stereo", riff(format(2, 16000) + chunk("data", pcm)), "recording_wav_invalid"},
      {"48 kHz", riff(format(1, 48000) + chunk("data", pcm)), "recording_wav_invalid"},
      {"odd data", riff(format(1, 16000) + chunk("data", "abc")), "recording_wav_invalid"},
      {"empty data", riff(format(1, 16000) + chunk("data", "")), "recording_wav_invalid"},
      {"no data", riff(format(1, 16000)), "recording_wav_invalid"},
      {"no format", riff(chunk("data", pcm)), "recording_wav_invalid"},
      {"a 7-byte tail", speech_wav(pcm) + "1234567", pcm},
      {"data past the end", riff(format(1, 16000) + "data" + le(100, 4) + pcm), "recording_wav_invalid"},
      {"two data chunks", riff(format(1, 16000) + chunk("data", "ab") + chunk("LIST", "xyz") + chunk("data", "cd")),
       "abcd"},
      {"the last format counts", riff(format(1, 16000) + chunk("data", pcm) + format(2, 16000)),
       "recording_wav_invalid"},
      {"not RIFF", "RIFX" + speech_wav(pcm).substr(4), "recording_wav_invalid"},
  };
  for (const auto& c : cases) {
    auto read = wav_data_chunks(c.file);
    std::string joined;
    if (read)
      for (const auto chunk : *read) joined += chunk;
    // A failed read leaves `joined` empty, so one answer field holds either the expected PCM or
    // the error code.
    EXPECT_EQ(read ? joined : read.error().message, c.answer) << c.name;
  }
}

class RecordingWavsTest : public sessions::StoreTest {
 protected:
  RecordingWavsTest() {
    storage::set_active_account_scope(7);
    // The folder exists but is empty at the start, which gives a count error instead of a missing
    // folder.
    fs::create_directories(audio());
  }
  fs::path audio() const { return account_folder(7) / "meeting-1" / "audio"; }
  std::string verdict() {
    auto wavs = verify_recording_wavs(root(), "meeting-1");
    return wavs ? "ok" : wavs.error().message;
  }
};

TEST(WavCaptureMatchTest, TheWavAudioMustBeginWithExactlyTheCapturedAudio) {
  struct Case {
    std::string_view wav, captured;
    bool matches;
  };
  const Case cases[] = {
      {"abcdef", "abcdef", true}, {"abcdefgh", "abcdef", true}, {"abcd", "abcdef", false},
      {"abXdef", "abcdef", false}, {"abcdef", "", false},  // an empty snapshot never matches
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wav_begins_with_capture(c.wav, c.captured), c.matches) << c.wav << " / " << c.captured;
}

TEST_F(RecordingWavsTest, TheFilesAreTakenInNameOrderUnderOneDigest) {
  const std::string first = speech_wav("0123"), second = speech_wav("4567");
  // Written in reverse, so "01234567" comes out only if the files are sorted by name.
  testing::write_file(audio() / "0002.wav", second);
  testing::write_file(audio() / "0001.wav", first);
  // Neither of these is a WAV file by its name.
  testing::write_file(audio() / "0003.WAV", "not looked at");
  testing::write_file(audio() / ".wav", "not looked at");
  auto wavs = verify_recording_wavs(root(), "meeting-1");
  ASSERT_TRUE(wavs) << wavs.error().message;
  EXPECT_EQ(wavs->count, 2u);
  EXPECT_EQ(wavs->pcm, "01234567");
  // The digest runs over the whole files, headers included, and not over the joined PCM.
  EXPECT_EQ(wavs->digest, core::sha256_hex(first + second));
}

TEST_F(RecordingWavsTest, TheFolderMustHoldOneToEightValidFiles) {
  EXPECT_EQ(verdict(), "recording_wav_count_invalid");
  for (int i = 1; i <= 8; ++i) testing::write_file(audio() / ("000" + std::to_string(i) + ".wav"), speech_wav("ab"));
  EXPECT_EQ(verdict(), "ok");
  testing::write_file(audio() / "0009.wav", speech_wav("ab"));
  EXPECT_EQ(verdict(), "recording_wav_count_invalid");
  fs::remove(audio() / "0009.wav");
  // The link takes the place of 0008.wav, so the count stays at eight and its target is valid:
  // only its being a link can fail it.
  fs::remove(audio() / "0008.wav");
  fs::create_symlink(audio() / "0001.wav", audio() / "0008.wav");
  EXPECT_EQ(verdict(), "recording_wav_invalid");
  fs::remove_all(audio());
  EXPECT_EQ(verdict(), "recording_wav_missing");
  // The folder is still gone here, yet the answer changes, so the account is checked before the
  // folder.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(verdict(), "recording_session_invalid");
}

}  // namespace
}  // namespace quorvil::selfcheck::recording
