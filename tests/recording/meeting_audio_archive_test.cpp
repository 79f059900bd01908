// The finished meeting's WAV files: split at exactly 30 minutes of audio, each a valid
// 16 kHz mono 16-bit PCM file whose data chunks together are the kept audio.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "recording/meeting_audio_archive.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quorvil::recording {
namespace {

namespace fs = std::filesystem;

// Reads a WAV field in the host's byte order, which matches the file's on a little-endian machine:
// the bytes 80 3E 00 00 give 16000. The caller must make sure that four bytes exist at `at`;
// memcpy needs no alignment.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
std::uint16_t le16(const std::string& bytes, std::size_t at) {
  std::uint16_t value = 0;
  std::memcpy(&value, bytes.data() + at, 2);
  return value;
}

// The checks a recording's WAV file must pass: RIFF/WAVE, a PCM mono 16 kHz 16-bit "fmt "
// chunk, and data chunks of non-zero even size (appended to `pcm`).
::testing::AssertionResult valid_wav(const std::string& file, std::string& pcm) {
  // 20 bytes are the 12-byte RIFF header and one 8-byte chunk header. The size is tested first, so
  // the two compares stay inside the string.
  if (file.size() < 20 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0) {
    return ::testing::AssertionFailure() << "no RIFF/WAVE";
  }
  bool fmt_ok = false;
  bool data_seen = false;
  std::size_t at = 12;
  while (file.size() - at >= 8) {
    const std::string id = file.substr(at, 4);
    const std::uint32_t size = le32(file, at + 4);
    // The size comes from the file itself, so it is checked against the file's end before the
    // chunk's content is read.
    if (at + 8 + size > file.size()) return ::testing::AssertionFailure() << "chunk runs past the end";
    if (id == "fmt ") {
      // The fields sit 0, 2, 4 and 14 bytes into the chunk's content: format, channels, rate and
      // bits per sample. Testing for 16 bytes first keeps these reads within the chunk.
      fmt_ok = size >= 16 && le16(file, at + 8) == 1 && le16(file, at + 10) == 1 && le32(file, at + 12) == 16000 &&
               le16(file, at + 22) == 16;
    } else if (id == "data") {
      if (size == 0 || size % 2 != 0) return ::testing::AssertionFailure() << "bad data size " << size;
      // Appended, never cleared, so one string passed for several files collects their audio in
      // order.
      pcm.append(file, at + 8, size);
      data_seen = true;
    }
    // RIFF pads a chunk of odd size with one byte: a size of 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + size + size % 2;
  }
  if (!fmt_ok || !data_seen) return ::testing::AssertionFailure() << "no valid fmt or data chunk";
  return ::testing::AssertionSuccess();
}

using testing::read_file;

// Kept audio holding `bytes`.
std::shared_ptr<capture::KeptPcm> kept(std::string_view bytes) {
  auto pcm = std::make_shared<capture::KeptPcm>();
  // The view carries its length, so zero bytes in the audio do not cut it short.
  pcm->append(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return pcm;
}

class MeetingAudioArchiveTest : public sessions::StoreTest {
 protected:
  MeetingAudioArchiveTest() {
    // The fixture makes only the meeting's folder; creating "audio" is left to the code under
    // test, and one test checks that it stays absent.
    storage::set_active_account_scope(7);
    fs::create_directories(account_folder(7) / "m1");
  }
};

TEST_F(MeetingAudioArchiveTest, AudioOverThirtyMinutesSplitsIntoTwoValidFilesAtExactlyThirtyMinutes) {
  // 64000 bytes are two seconds beyond the first file's limit.
  std::string pcm(kWavFilePcmBytes + 64000, '\0');
  // Neighbouring bytes differ (0, 221, 187 at the start), so a byte lost or doubled at the split
  // shows in the joined audio.
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>((i * 7919) >> 3);
  auto written = write_meeting_wav_files(root(), "m1", *kept(pcm));
  ASSERT_TRUE(written) << written.error().message;
  ASSERT_EQ(written->size(), 2u);
  const auto audio = account_folder(7) / "m1" / "audio";
  EXPECT_EQ((*written)[0], audio / "0001.wav");
  EXPECT_EQ((*written)[1], audio / "0002.wav");
  EXPECT_EQ(fs::file_size(audio / "0001.wav"), kWavFilePcmBytes + 44);
  EXPECT_EQ(fs::file_size(audio / "0002.wav"), 64000u + 44);
  std::string joined;
  EXPECT_TRUE(valid_wav(read_file(audio / "0001.wav"), joined));
  EXPECT_EQ(joined.size(), kWavFilePcmBytes);
  EXPECT_TRUE(valid_wav(read_file(audio / "0002.wav"), joined));
  EXPECT_TRUE(joined == pcm);
}

TEST_F(MeetingAudioArchiveTest, FileCountFollowsTheLength) {
  // The edges matter here: exactly one full file must not produce an empty second one, while a
  // single sample more, 2 bytes, must.
  const struct {
    std::uint64_t bytes;
    std::size_t files;
  } cases[] = {{0, 0}, {2, 1}, {kWavFilePcmBytes, 1}, {kWavFilePcmBytes + 2, 2}, {3 * kWavFilePcmBytes, 3}};
  for (const auto& c : cases) EXPECT_EQ(meeting_wav_names(c.bytes).size(), c.files) << c.bytes;
  EXPECT_EQ(meeting_wav_names(3 * kWavFilePcmBytes).back(), "0003.wav");
}

TEST_F(MeetingAudioArchiveTest, NoAudioWritesNothingAndAnOddLastByteIsLeftOut) {
  auto none = write_meeting_wav_files(root(), "m1", *kept(""));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(fs::exists(account_folder(7) / "m1" / "audio"));
  auto odd = write_meeting_wav_files(root(), "m1", *kept("abc"));
  ASSERT_TRUE(odd);
  // "abc" is one whole 16-bit sample and a stray byte: 2 bytes of audio and the 44-byte header
  // make 46.
  EXPECT_EQ(fs::file_size(account_folder(7) / "m1" / "audio" / "0001.wav"), 46u);
}

TEST_F(MeetingAudioArchiveTest, AnAudioFolderThatIsALinkIsRefused) {
  fs::create_directories(dir() / "elsewhere");
  // The link leads to a real directory, so a writer that followed it would succeed and leave files
  // there, which the last check would find.
  fs::create_directory_symlink(dir() / "elsewhere", account_folder(7) / "m1" / "audio");
  EXPECT_FALSE(write_meeting_wav_files(root(), "m1", *kept(std::string(64, 'x'))));
  EXPECT_TRUE(fs::is_empty(dir() / "elsewhere"));
}

}  // namespace
}  // namespace quorvil::recording
