// The recording UI case's checkpoint: its compact bytes, the strict reader, the single-use file,
// what a kill during its write leaves, the private file reader and the cancel request.
#include "selfcheck/recording_ui/recording_ui_checkpoint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"
#include "support/traced_kill.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// Pins down the on-disk form of a small JSON checkpoint and of a cancel request, each kept under a
// fixed name in a case folder. The tests share one sample checkpoint and its expected bytes, work
// in temporary folders of their own, and compare the error code that comes back. The codes keep
// apart a file that is absent, one refused for its kind or size, and one whose text is refused.
// The kill test repeats a single write, cut at each of its system calls in turn.
std::string digest(char c) { return std::string(64, c); }

RecordingUiCheckpoint recording_ui_checkpoint() {
  RecordingUiCheckpoint c;
  c.pid = 4242;
  c.account = 7;
  c.proof = {"meeting-1", digest('1'), digest('2'), digest('3'), digest('4'), digest('5')};
  return c;
}

// Spelled out by hand rather than taken from the writer, so a change of key order, spacing or key
// name fails the comparison.
const std::string kProofBytes = R"({"session":"meeting-1","transcript":")" + digest('1') + R"(","summary":")" +
                                digest('2') + R"(","wav":")" + digest('3') + R"(","references":")" + digest('4') +
                                R"(","image":")" + digest('5') + R"("})";

TEST(RecordingUiCheckpoint, WritesCompactBytesInDeclaredOrderAndReadsThemBack) {
  testing::TempDir dir;
  const auto file = dir / std::string(kRecordingUiCheckpointFile);
  ASSERT_TRUE(write_recording_ui_checkpoint(dir.path(), recording_ui_checkpoint()));
  EXPECT_EQ(testing::read_file(file), R"({"pid":4242,"account":7,"proof":)" + kProofBytes + "}");
  struct stat info {};
  // lstat does not follow links, so this is the mode of the name itself; 0600 leaves group and
  // others nothing.
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(read_recording_ui_checkpoint(dir.path()).value(), recording_ui_checkpoint());

  testing::TempDir system_dir;
  // A source gets a key only when it is set: the default checkpoint above leaves capture_source
  // out altogether.
  auto system = recording_ui_checkpoint();
  system.capture_source = CheckCaptureSource::System;
  ASSERT_TRUE(write_recording_ui_checkpoint(system_dir.path(), system));
  EXPECT_EQ(testing::read_file(system_dir / std::string(kRecordingUiCheckpointFile)),
            R"({"pid":4242,"account":7,"capture_source":"system","proof":)" + kProofBytes + "}");
  EXPECT_EQ(read_recording_ui_checkpoint(system_dir.path()).value(), system);
}

TEST(RecordingUiCheckpoint, IsWrittenOnceAndNeverReplaced) {
  testing::TempDir dir;
  ASSERT_TRUE(write_recording_ui_checkpoint(dir.path(), recording_ui_checkpoint()));
  auto second = recording_ui_checkpoint();
  second.pid = 1;
  EXPECT_EQ(write_recording_ui_checkpoint(dir.path(), second).error().message,
            "recording_ui_fresh_checkpoint_required");
  EXPECT_EQ(read_recording_ui_checkpoint(dir.path())->pid, 4242u);
}

TEST(RecordingUiCheckpoint, ReaderCases) {
  const std::string head = R"({"pid":1,"account":2,)";
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  // The set of keys is exact: one too many, one too few or one given twice is refused, the
  // repeated pid even though both values are 1. 4294967296 is 2^32, one more than an unsigned
  // 32-bit pid can hold. The mix source is accepted as text here; whether it suits the running
  // case is for the readback to decide.
  const Case cases[] = {
      {"default case", head + R"("proof":)" + kProofBytes + "}", true},
      {"mix source", head + R"("capture_source":"mix","proof":)" + kProofBytes + "}", true},
      {"extra key", head + R"("proof":)" + kProofBytes + R"(,"extra":1})", false},
      {"repeated key", head + R"("pid":1,"proof":)" + kProofBytes + "}", false},
      {"missing proof", R"({"pid":1,"account":2})", false},
      {"missing account", R"({"pid":1,"proof":)" + kProofBytes + "}", false},
      {"proof with a seventh key", head + R"("proof":)" + kProofBytes.substr(0, kProofBytes.size() - 1) +
                                       R"(,"more":"x"}})",
       false},
      {"proof without its image", head + R"("proof":{"session":"m","transcript":"t","summary":"s","wav":"w",)" +
                                      R"("references":"r"}})",
       false},
      {"microphone source", head + R"("capture_source":"microphone","proof":)" + kProofBytes + "}", false},
      {"pid above 32 bits", R"({"pid":4294967296,"account":2,"proof":)" + kProofBytes + "}", false},
      {"negative account", R"({"pid":1,"account":-2,"proof":)" + kProofBytes + "}", false},
      {"trailing text", head + R"("proof":)" + kProofBytes + "}x", false},
      {"cut short", head + R"("proof":)" + kProofBytes, false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    testing::write_file(dir / std::string(kRecordingUiCheckpointFile), c.text);
    auto read = read_recording_ui_checkpoint(dir.path());
    EXPECT_EQ(read.has_value(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(read.error().message, "recording_ui_checkpoint_invalid") << c.name;
    }
  }
}

TEST(RecordingUiCheckpoint, SizeAndLinksAreRefused) {
  // A session id that brings the compact checkpoint to 32,769 bytes.
  auto big = recording_ui_checkpoint();
  const std::string rest = R"({"pid":4242,"account":7,"proof":)" + kProofBytes + "}";
  // Without its session the text is 441 - 9 = 432 bytes, so the session gets 32,769 - 432 = 32,337
  // letters. The old session's size is read before the assignment replaces it.
  big.proof.session = std::string(kRecordingUiCheckpointLimit + 1 - (rest.size() - big.proof.session.size()), 'm');
  testing::TempDir written;
  EXPECT_EQ(write_recording_ui_checkpoint(written.path(), big).error().message, "recording_ui_checkpoint_invalid");
  // The refused write must leave nothing at the name, or the write below would be turned down as
  // not fresh.
  EXPECT_FALSE(fs::exists(written / std::string(kRecordingUiCheckpointFile)));
  big.proof.session.pop_back();
  ASSERT_TRUE(write_recording_ui_checkpoint(written.path(), big));
  const auto file = written / std::string(kRecordingUiCheckpointFile);
  ASSERT_EQ(fs::file_size(file), kRecordingUiCheckpointLimit);
  EXPECT_EQ(read_recording_ui_checkpoint(written.path())->proof.session, big.proof.session);
  // A trailing space is harmless to JSON and only takes the file one byte over the limit. The code
  // differs from the one for bad text.
  testing::write_file(file, testing::read_file(file) + " ");
  EXPECT_EQ(read_recording_ui_checkpoint(written.path()).error().message, "recording_ui_private_file_invalid");

  testing::TempDir linked;
  ASSERT_TRUE(write_recording_ui_checkpoint(linked.path(), recording_ui_checkpoint()));
  // The bytes behind the link are a good checkpoint, so the link alone is the reason for the
  // refusal.
  fs::rename(linked / std::string(kRecordingUiCheckpointFile), linked / "elsewhere.json");
  fs::create_symlink(linked / "elsewhere.json", linked / std::string(kRecordingUiCheckpointFile));
  EXPECT_EQ(read_recording_ui_checkpoint(linked.path()).error().message, "recording_ui_private_file_invalid");

  testing::TempDir empty;
  EXPECT_EQ(read_recording_ui_checkpoint(empty.path()).error().message, "recording_ui_private_file_missing");
}

TEST(RecordingUiCheckpoint, AKillDuringTheWriteLeavesNothingTakenAsGood) {
  testing::TempDir dir(testing::memory_backed_parent());
  const auto file = dir / std::string(kRecordingUiCheckpointFile);
  const auto write = [&] { return write_recording_ui_checkpoint(dir.path(), recording_ui_checkpoint()).has_value(); };
  // The limit is far beyond the number of calls, so this run finishes and returns how many system
  // calls there are to cut at. A killed run returns -1 instead.
  const int steps = testing::run_killed_at(write, INT_MAX);
  ASSERT_GT(steps, 0);
  int refused = 0, whole = 0;
  for (int kill_at = 0; kill_at < steps; ++kill_at) {
    SCOPED_TRACE("killed entering system call " + std::to_string(kill_at));
    // A file left by the previous round would make the writer refuse, and the kill would no longer
    // fall inside a real write.
    fs::remove(file);
    ASSERT_EQ(testing::run_killed_at(write, kill_at), -1);
    auto read = read_recording_ui_checkpoint(dir.path());
    if (read) {
      EXPECT_EQ(*read, recording_ui_checkpoint());
      ++whole;
    } else {
      EXPECT_TRUE(read.error().message == "recording_ui_private_file_missing" ||
                  read.error().message == "recording_ui_private_file_invalid" ||
                  read.error().message == "recording_ui_checkpoint_invalid")
          << read.error().message;
      ++refused;
    }
    // Whatever the kill left at the name blocks a second checkpoint.
    if (fs::exists(fs::symlink_status(file))) {
      EXPECT_EQ(write_recording_ui_checkpoint(dir.path(), recording_ui_checkpoint()).error().message,
                "recording_ui_fresh_checkpoint_required");
    }
  }
  // Both outcomes must occur, otherwise the loop has not crossed the moment at which the
  // checkpoint becomes readable.
  EXPECT_GT(refused, 0);
  EXPECT_GT(whole, 0);
}

TEST(RecordingUiCheckpoint, CancelRequestCases) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> arrange;
    std::string expected;  // empty: the run goes on
  };
  // The inner lambda copies the text, because the parameter is gone by the time the row runs.
  const auto request = [](std::string text) {
    return [text](const fs::path& file) { testing::write_file(file, text); };
  };
  // Only an absent file or a plain false lets the run go on; a true also comes back as an error,
  // with its own code. The oversized row is 16 + 1010 = 1026 bytes. The dangling link must count
  // as an invalid request, although a check that follows links would find no file there.
  const Case cases[] = {
      {"no request", [](const fs::path&) {}, ""},
      {"cancel false", request(R"({"cancel": false})"), ""},
      {"cancel true", request(R"({"cancel": true})"), "recording_ui_cancelled"},
      {"another key", request(R"({"cancel": true, "x": 1})"), "recording_ui_cancel_invalid"},
      {"repeated key", request(R"({"cancel": false, "cancel": true})"), "recording_ui_cancel_invalid"},
      {"not a bool", request(R"({"cancel": 1})"), "recording_ui_cancel_invalid"},
      {"empty", request(""), "recording_ui_cancel_invalid"},
      {"over 1,024 bytes", request(R"({"cancel": true})" + std::string(1010, ' ')), "recording_ui_cancel_invalid"},
      {"a dangling link", [](const fs::path& file) { fs::create_symlink(file.parent_path() / "gone", file); },
       "recording_ui_cancel_invalid"},
      {"a folder", [](const fs::path& file) { fs::create_directory(file); }, "recording_ui_cancel_invalid"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    c.arrange(dir / std::string(kRecordingUiCancelFile));
    auto read = read_recording_ui_cancel_request(dir.path());
    EXPECT_EQ(read ? std::string() : read.error().message, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
