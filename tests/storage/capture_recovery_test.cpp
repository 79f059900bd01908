// The recovery check: a receipt is believed only when the copy it vouches for is exactly there.
#include "storage/capture_recovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "support/meeting_fixture.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;
using core::Json;
using Kind = CaptureRecoveryError::Kind;

// The helpers are public because the damage table calls them through a CaptureRecoveryTest&, and
// protected members could not be reached that way from the derived test class.
class CaptureRecoveryTest : public sessions::MeetingStoreTest {
 public:
  CaptureRecoveryTest() { make_meeting("m1", SessionState::Error); }

  // Where the link cases move the real file or folder, so that a link can take its place in the
  // meeting.
  fs::path outside() const { return dir(); }

  // The receipt with one member replaced (or removed, for null).
  void rewrite_receipt(const std::string& key, const Json& value) {
    // Starts from the receipt on disk, so a recovery copy must have been written first. Successive
    // calls add up, since each one reads what the last one wrote.
    auto receipt = Json::parse(read(data("m1") / "capture_interruption.json"));
    if (value.is_null()) {
      receipt.erase(key);
    } else {
      receipt[key] = value;
    }
    write(data("m1") / "capture_interruption.json", receipt.dump(2));
  }

  // There are three outcomes: an error when the check refuses, an empty optional when there is no
  // receipt, and the receipt itself when the copy is believed. That is why tests look at both the
  // result and the optional inside it.
  CaptureResult<std::optional<CaptureRecoveryReceipt>> verify() { return verify_capture_recovery(root(), "m1"); }
};

TEST_F(CaptureRecoveryTest, NoReceiptMeansNoCopyEvenWithAudioAndTranscript) {
  // The header announces 2 bytes and "ab" supplies them, so the audio is sound. What is lacking is
  // the receipt, and that counts as an empty success, not as an error.
  write(folder("m1") / "audio" / "0001.wav", recovery_wav_header(2) + "ab");
  write_realtime_transcript("m1", {line("l1", "hi")});
  auto result = verify();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
}

TEST_F(CaptureRecoveryTest, AnIntactCopyIsBelievedAndRoundTrips) {
  auto written = write_recovery_copy("m1", 3200, {line("l1", "Hello"), line("l2", "Bye")});
  auto result = verify();
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_TRUE(*result);
  EXPECT_EQ(**result, written);
  auto text = write_capture_recovery_receipt(written);
  // Compares the raw text, so the member order and the two-space indentation are fixed here too,
  // which the round trip below would not notice.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"sessionId\": \"m1\",")) << text;
  EXPECT_EQ(*read_capture_recovery_receipt(text), written);
}

TEST_F(CaptureRecoveryTest, WithoutAudioTheTranscriptAloneIsChecked) {
  // With 0 bytes of PCM the fixture makes no audio folder, and the check must not ask for one. A
  // zero byte count is therefore valid as long as there are transcript lines.
  write_recovery_copy("m1", 0, {line("l1", "Hello")});
  ASSERT_FALSE(fs::exists(folder("m1") / "audio"));
  auto result = verify();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->pcm_bytes, 0u);
}

TEST_F(CaptureRecoveryTest, EveryMismatchIsRefused) {
  struct Case {
    const char* name;
    std::function<void(CaptureRecoveryTest&)> damage;
    Kind kind;
  };
  // Most rows break one fact and leave the rest matching, so a single check has to catch it. For
  // example, the header that says 3000 stands before the right 3200 bytes, and "Hellp" keeps both
  // the line count and the text length of "Hello". Files that do not parse, or a receipt lacking a
  // required member, give Serialization; the others give Invalid.
  const std::vector<Case> cases = {
      {"version 2", [](auto& t) { t.rewrite_receipt("version", 2); }, Kind::Invalid},
      {"another meeting", [](auto& t) { t.rewrite_receipt("sessionId", "m2"); }, Kind::Invalid},
      {"nothing counted",
       [](auto& t) {
         // Both counts have to be zero for this refusal, because a receipt with no audio but some
         // lines is accepted. The second call keeps the zero written by the first.
         t.rewrite_receipt("pcmBytes", 0);
         t.rewrite_receipt("transcriptLines", 0);
       },
       Kind::Invalid},
      {"odd pcm", [](auto& t) { t.rewrite_receipt("pcmBytes", 3201); }, Kind::Invalid},
      {"audio one byte longer",
       [](auto& t) { t.write(t.folder("m1") / "audio" / "0001.wav", recovery_wav_header(3200) + std::string(3201, 'a')); },
       Kind::Invalid},
      {"header of another length",
       [](auto& t) { t.write(t.folder("m1") / "audio" / "0001.wav", recovery_wav_header(3000) + std::string(3200, 'a')); },
       Kind::Invalid},
      {"one line more",
       [](auto& t) { t.write_realtime_transcript("m1", {line("l1", "Hello"), line("l2", "x")}); },
       Kind::Invalid},
      {"one changed character",
       [](auto& t) { t.write_realtime_transcript("m1", {line("l1", "Hellp")}); },
       Kind::Invalid},
      {"transcript missing", [](auto& t) { fs::remove(t.data("m1") / "realtime_transcript.json"); }, Kind::Invalid},
      {"transcript not JSON", [](auto& t) { t.write(t.data("m1") / "realtime_transcript.json", "[{"); },
       Kind::Serialization},
      {"receipt without drainComplete", [](auto& t) { t.rewrite_receipt("drainComplete", nullptr); },
       Kind::Serialization},
      {"receipt of 16385 bytes",
       [](auto& t) { t.rewrite_receipt("padding", std::string(16385, 'x')); },
       Kind::Invalid},
      {"receipt is a link",
       [](auto& t) {
         // The link leads to the very same receipt bytes, so the refusal can only come from the
         // receipt being a link.
         fs::rename(t.data("m1") / "capture_interruption.json", t.outside() / "elsewhere.json");
         fs::create_symlink(t.outside() / "elsewhere.json", t.data("m1") / "capture_interruption.json");
       },
       Kind::Invalid},
      {"audio folder is a link",
       [](auto& t) {
         // Again the content reached through the link is intact; the folder being a link is enough
         // to refuse it.
         fs::rename(t.folder("m1") / "audio", t.outside() / "audio");
         fs::create_directory_symlink(t.outside() / "audio", t.folder("m1") / "audio");
       },
       Kind::Invalid},
  };
  for (const auto& c : cases) {
    // Every row starts from a fresh copy. Removing a link deletes the link and not what it leads
    // to, so a folder moved outside is cleared separately on the next line.
    fs::remove_all(folder("m1") / "audio");
    fs::remove_all(dir() / "audio");
    fs::remove(data("m1") / "capture_interruption.json");
    write_recovery_copy("m1", 3200, {line("l1", "Hello")});
    c.damage(*this);
    // Taken after the damage and before a later comparison, so a difference could only come from
    // the check itself: a refusal must leave the transcript as it found it.
    auto before = read(data("m1") / "realtime_transcript.json");
    auto result = verify();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind(), c.kind) << c.name << ": " << result.error().detail();
    EXPECT_EQ(read(data("m1") / "realtime_transcript.json"), before) << c.name;
  }
}

TEST_F(CaptureRecoveryTest, AnExtraKeyIsAcceptedAndABadIdNeverReachesTheDisk) {
  write_recovery_copy("m1", 0, {line("l1", "Hello")});
  // Unknown members are tolerated, while a missing required one is refused, as the table above
  // shows for drainComplete.
  rewrite_receipt("note", "kept by a later release");
  auto result = verify();
  ASSERT_TRUE(result && *result);
  // Used as a folder name, these would mean the parent, a nested path or the containing folder
  // itself. They must give an error, not the "no receipt" answer, which would look like a normal
  // result.
  for (const char* id : {"..", "a/b", "", "."}) {
    auto refused = verify_capture_recovery(root(), id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().kind(), Kind::Invalid) << id;
  }
  // Without an account scope the same valid id fails as Storage rather than Invalid. This comes
  // last because the scope stays cleared for the rest of the test.
  set_active_account_scope(std::nullopt);
  auto signed_out = verify();
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().kind(), Kind::Storage);
}

TEST_F(CaptureRecoveryTest, ATranscriptOverItsBoundIsRefused) {
  auto path = data("m1") / "big.json";
  {
    std::ofstream out(path, std::ios::binary);
    // Seeking to the limit and writing one byte there makes a file of limit + 1 bytes without
    // writing the ones before it. The inner scope closes the stream, so the full size is on disk
    // before the read.
    out.seekp(static_cast<std::streamoff>(kRecoveryTranscriptLimit));
    out.put('x');
  }
  auto result = read_regular_file_limited(path, kRecoveryTranscriptLimit);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Kind::Invalid);
  // Cuts off that one byte. A file of exactly the limit is accepted, so the bound is inclusive.
  fs::resize_file(path, kRecoveryTranscriptLimit);
  EXPECT_TRUE(read_regular_file_limited(path, kRecoveryTranscriptLimit));
}

TEST(CaptureRecoveryRecordsTest, SaveStatusAndResourceSnapshot) {
  CaptureRecoveryReceipt receipt;
  // This flag alone separates "saved" from "incomplete": the second row is a default receipt that
  // differs in nothing else.
  receipt.drain_complete = true;
  using R = CaptureResult<CaptureRecoveryReceipt>;
  struct Case {
    R result;
    const char* status;
    std::optional<int> os_error;
  };
  // A full disk gets its own status whether ENOSPC comes directly or wrapped in a storage error,
  // and the number survives both ways. Another system error, such as EACCES, becomes "io_failed"
  // with its number; errors without a system cause report none.
  const std::vector<Case> cases = {
      {R(receipt), "saved", std::nullopt},
      {R(CaptureRecoveryReceipt{}), "incomplete", std::nullopt},
      {std::unexpected(CaptureRecoveryError::nothing_captured()), "no_data", std::nullopt},
      {std::unexpected(CaptureRecoveryError::identity_changed()), "stale", std::nullopt},
      {std::unexpected(CaptureRecoveryError::invalid()), "invalid_checkpoint", std::nullopt},
      {std::unexpected(CaptureRecoveryError::io(std::make_error_code(std::errc::permission_denied))), "io_failed", EACCES},
      {std::unexpected(CaptureRecoveryError::io(std::error_code(ENOSPC, std::generic_category()))), "no_space", ENOSPC},
      {std::unexpected(CaptureRecoveryError::storage(SessionStorageError::io(std::error_code(ENOSPC, std::generic_category())))),
       "no_space", ENOSPC},
      {std::unexpected(CaptureRecoveryError::serialization("bad")), "serialization_failed", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_recovery_save_status(recovery_save_status(c.result)), c.status);
    EXPECT_EQ(recovery_save_os_error(c.result), c.os_error) << c.status;
  }
  ResourceSnapshot snapshot;
  snapshot.observed_at_unix_ms = 5;
  // A negative reading is still a reading and is written as -1, whereas values that were never set
  // are written as null instead of being left out.
  snapshot.memorystatus_vm_pressure_level_raw = -1;
  EXPECT_EQ(write_resource_snapshot(snapshot).dump(),
            R"({"observedAtUnixMs":5,"sessionVolumeAvailableBytes":null,"memorystatusVmPressureLevelRaw":-1,)"
            R"("swapTotalBytes":null,"swapUsedBytes":null,"swapAvailableBytes":null,"processPeakResidentBytes":null})");
}

TEST(CaptureRecoveryRecordsTest, DirectoryHelpers) {
  testing::TempDir dir;
  // An empty result means the directory is usable; a value names the stage that failed.
  EXPECT_FALSE(check_directory_stage(dir.path()));
  auto missing = check_directory_stage(dir / "none");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, (FailedStage{ENOENT, "directory"}));
  testing::write_file(dir / "file", "x");
  // The entry exists, so there is no system error number to report, unlike the ENOENT of the
  // missing path.
  EXPECT_EQ(*check_directory_stage(dir / "file"), (FailedStage{std::nullopt, "directory"}));

  EXPECT_TRUE(ensure_real_directory(dir / "made"));
  EXPECT_TRUE(fs::is_directory(dir / "made"));
  auto on_file = ensure_real_directory(dir / "file");
  ASSERT_FALSE(on_file);
  EXPECT_EQ(on_file.error().kind(), Kind::Invalid);
  fs::create_directory_symlink(dir / "made", dir / "link");
  // The link leads to a real directory and is still refused, because the entry itself has to be
  // the directory.
  EXPECT_FALSE(ensure_real_directory(dir / "link"));
}

}  // namespace
}  // namespace quorvil::storage
