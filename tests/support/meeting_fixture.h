// Meeting folders written as the product writes them, for tests of loading and listing: a
// store under a temporary folder with one account signed in, and helpers that put a record,
// a transcript, to-dos or a capture copy into a meeting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "storage/capture_recovery.h"
#include "storage/file_replace.h"
#include "storage/session_metadata.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"
#include "support/store_fixture.h"

namespace quorvil::sessions {

// The helpers work directly on the disk and keep nothing in the object. Since write() makes
// missing folders, a transcript or recovery copy can also be put in a meeting that has no
// session.json.
class MeetingStoreTest : public StoreTest {
 public:
  static constexpr storage::UserId kUser = 7;

  // The constructor runs before SetUp and the test body, so the account scope is set by the time
  // either touches the store.
  MeetingStoreTest() { storage::set_active_account_scope(kUser); }

  std::filesystem::path folder(const std::string& id) const { return account_folder(kUser) / id; }
  std::filesystem::path data(const std::string& id) const { return folder(id) / "data"; }

  // A meeting folder with session.json; `meeting` gives it a recording block (content).
  storage::SessionMetadata make_meeting(const std::string& id, storage::SessionState state, bool meeting = true,
                               std::string created_at = "2026-03-01T10:00:00+00:00") const;
  void write(const std::filesystem::path& path, const std::string& content) const;
  std::string read(const std::filesystem::path& path) const;

  static storage::TranscriptLine line(std::string id, std::string text, std::optional<std::string> speaker = std::nullopt);
  void write_realtime_transcript(const std::string& id, const std::vector<storage::TranscriptLine>& lines) const;

  // A complete recovery copy: audio/0001.wav with `pcm_bytes` of PCM (none when 0), the live
  // transcript and the receipt vouching for both. Answers the receipt.
  storage::CaptureRecoveryReceipt write_recovery_copy(const std::string& id, std::uint64_t pcm_bytes,
                                             const std::vector<storage::TranscriptLine>& lines) const;
};

inline storage::SessionMetadata MeetingStoreTest::make_meeting(const std::string& id, storage::SessionState state, bool meeting,
                                               std::string created_at) const {
  // Creating the data folder also creates the meeting folder above it.
  std::filesystem::create_directories(data(id));
  storage::SessionMetadata record;
  record.id = id;
  record.name = "Meeting " + id;
  record.state = state;
  record.created_at = std::move(created_at);
  record.updated_at = "2026-03-01T11:00:00+00:00";
  // Uses record.created_at because the parameter has been moved from by now. Without `meeting` the
  // block stays unset.
  if (meeting) record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
  auto saved = save_session_metadata(root(), record);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and this method has one to
  // return.
  EXPECT_TRUE(saved) << saved.error().message();
  return record;
}

inline void MeetingStoreTest::write(const std::filesystem::path& path, const std::string& content) const {
  std::filesystem::create_directories(path.parent_path());
  // Truncation means a second write to the same path replaces the content, and binary mode keeps
  // the bytes exact for hashing.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string MeetingStoreTest::read(const std::filesystem::path& path) const {
  // A missing file fails no test here: it reads as "", just like an empty one.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Fields other than these three keep their defaults, so a test that needs a timestamp sets it on
// the result.
inline storage::TranscriptLine MeetingStoreTest::line(std::string id, std::string text, std::optional<std::string> speaker) {
  storage::TranscriptLine out;
  out.id = std::move(id);
  out.text = std::move(text);
  out.speaker = std::move(speaker);
  return out;
}

inline void MeetingStoreTest::write_realtime_transcript(const std::string& id, const std::vector<storage::TranscriptLine>& lines) const {
  write(data(id) / "realtime_transcript.json", *serialize_transcript_lines_pretty(lines));
}

inline storage::CaptureRecoveryReceipt MeetingStoreTest::write_recovery_copy(const std::string& id, std::uint64_t pcm_bytes,
                                                             const std::vector<storage::TranscriptLine>& lines) const {
  // Parentheses matter: they make `pcm_bytes` copies of the byte 1, where braces would make a
  // string of two characters.
  std::string pcm(pcm_bytes, '\x01');
  // The receipt's size and digest cover the PCM alone, so the file is longer than `pcm_bytes` by
  // its header. For 0 bytes no file is written and the digest is that of empty input.
  if (pcm_bytes > 0) write(folder(id) / "audio" / "0001.wav", storage::recovery_wav_header(pcm_bytes) + pcm);
  // Kept in a variable so that the digest below is taken over exactly the bytes written.
  std::string transcript = *serialize_transcript_lines_pretty(lines);
  write(data(id) / "realtime_transcript.json", transcript);
  storage::CaptureRecoveryReceipt receipt;
  receipt.session_id = id;
  receipt.generation = 3;
  receipt.pcm_bytes = pcm_bytes;
  receipt.transcript_lines = lines.size();
  receipt.drain_complete = true;
  receipt.pcm_sha256 = core::sha256_hex(pcm);
  receipt.transcript_sha256 = core::sha256_hex(transcript);
  // Written after the audio and transcript, so the receipt never exists before the files it
  // describes. Changing either file afterwards makes its digest stale, which a test can use to get
  // a mismatch.
  auto written = storage::write_file_durable(data(id) / "capture_interruption.json", write_capture_recovery_receipt(receipt));
  EXPECT_TRUE(written) << written.error().message();
  return receipt;
}

}  // namespace quorvil::sessions
