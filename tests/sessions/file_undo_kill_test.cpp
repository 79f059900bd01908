// An undo killed while it replaces a 50 MB working copy: a child process (this program again,
// running the disabled UndoKillChild test) undoes the edit and reports as it starts and before
// each rename ("@@ ..."); the parent kills it after each of these reports in turn, round after
// round. After every kill and the start-up pass no temporary file is left, the working copy
// holds the edited or the backup bytes whole, the list reads, and an undo again completes what
// the kill broke off. The edited bytes are written once and hard-linked in as the working copy
// before each round (the undo replaces the working copy's name and never writes into it). The
// rounds run as four chains side by side (support/kill_chains.h), each in its own folder.
// QUORVIL_UNDO_KILLS sets the number of kills (20 by default; tests/tools/undo-kill-loop runs 200).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/process.h"
#include "sessions/edited_file_undo.h"
#include "storage/file_system_seam.h"
#include "storage/interrupted_recording.h"
#include "support/child_output.h"
#include "support/kill_chains.h"
#include "support/temp_dir.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kUndoKillFileBytes = 50u * 1024 * 1024;
constexpr const char* kUndoKillMeeting = "m1";

// The system's renames, each told before it is made.
class UndoKillReportingSeam : public storage::FileSystemSeam {
 public:
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    testing::report_to_parent("rename " + to.filename().string());
    return storage::FileSystemSeam::rename(from, to);
  }
};

struct UndoKillMeeting {
  fs::path folder;
  fs::path working() const { return folder / "output" / "big.bin"; }
  fs::path backup() const { return folder / "backup" / "big.bin"; }
};

TEST(UndoKillChild, DISABLED_UndoesUntilKilled) {
  const char* sessions = std::getenv("QUORVIL_UNDO_KILL_SESSIONS");
  if (!sessions) GTEST_SKIP();
  const UndoKillMeeting meeting{fs::path(sessions) / kUndoKillMeeting};
  UndoKillReportingSeam seam;
  storage::ScopedFileSystemSeam seam_in_place(seam);
  testing::report_to_parent("undo");
  auto undone = undo_edited_file(storage::StorageRoot::fixed(sessions), kUndoKillMeeting, "e1",
                                 meeting.working().string(), meeting.backup().string());
  testing::report_to_parent(undone ? "undone" : "failed " + undone.error().message());
  // Waits for the kill, so that every round ends the same way.
  for (;;) ::pause();
}

// Bytes that differ from block to block, so that a block copied to the wrong place shows: byte
// i is seed + (i / 4096) * 31 + i % 256. Each 4 KB block is its first 256 bytes over again,
// copied, where a loop of this build over every byte took half a second.
std::string undo_kill_bytes(char seed) {
  constexpr std::size_t kBlock = 4096;
  constexpr std::size_t kRow = 256;
  std::string bytes(kUndoKillFileBytes, '\0');
  for (std::size_t block = 0; block < bytes.size(); block += kBlock) {
    char* row = bytes.data() + block;
    for (std::size_t i = 0; i < kRow; ++i) row[i] = static_cast<char>(seed + (block / kBlock) * 31 + i);
    for (std::size_t copy = kRow; copy < kBlock; copy += kRow) std::memcpy(row + copy, row, kRow);
  }
  return bytes;
}

std::vector<std::string> undo_kill_temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".tmp")) found.push_back(entry.path().string());
  }
  return found;
}

// The working copy holds the edited bytes (a hard link of `edited`) and the list its record.
void undo_kill_prepare(const storage::StorageRoot& root, const UndoKillMeeting& meeting, const fs::path& edited) {
  fs::remove(meeting.working());
  fs::create_hard_link(edited, meeting.working());
  auto record = new_edited_file_record(meeting.working().string(), meeting.backup().string(), "t1");
  record.id = "e1";
  ASSERT_TRUE(save_edited_files(root, kUndoKillMeeting, {record}));
}

// The reports a round kills after: at the start (inside the copies), before the working copy's
// rename, before the list's, or once it is done.
constexpr int kUndoKillMoments = 4;

TEST(UndoKillChain, DISABLED_KillsItsShareOfTheRounds) {
  const testing::KillRounds rounds = testing::kill_chain_rounds("QUORVIL_UNDO_KILLS", 20);
  testing::TempDir dir;
  const auto root = storage::StorageRoot::fixed(dir / "sessions");
  const UndoKillMeeting meeting{dir / "sessions" / kUndoKillMeeting};
  fs::create_directories(meeting.folder / "output");
  fs::create_directories(meeting.folder / "data");
  const std::string edited_bytes = undo_kill_bytes('e');
  const std::string backup_bytes = undo_kill_bytes('b');
  testing::write_file(meeting.backup(), backup_bytes);
  testing::write_file(dir / "edited.bin", edited_bytes);
  int completed_again = 0;
  std::size_t temporaries_removed = 0;
  for (int round = rounds.first; round < rounds.first + rounds.count; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    undo_kill_prepare(root, meeting, dir / "edited.bin");
    if (HasFatalFailure()) return;
    auto child = core::ChildProcess::spawn(testing::disabled_test_child(
        "UndoKillChild.DISABLED_UndoesUntilKilled", {{"QUORVIL_UNDO_KILL_SESSIONS", (dir / "sessions").string()}}));
    ASSERT_TRUE(child) << child.error().message;
    const auto ended = testing::kill_at_report(*child, round % kUndoKillMoments, [](const std::string& report) {
      return report != "undo" && !report.starts_with("rename");
    });
    ASSERT_EQ(ended.failure, "");
    ASSERT_TRUE(ended.killed);

    auto restarted = storage::recover_interrupted_recordings(root, fs::file_time_type::clock::now());
    ASSERT_TRUE(restarted) << restarted.error().message();
    temporaries_removed += restarted->temporaries;
    EXPECT_EQ(undo_kill_temporaries(meeting.folder), std::vector<std::string>{});
    const std::string working = testing::read_file(meeting.working());
    ASSERT_TRUE(working == edited_bytes || working == backup_bytes) << "the working copy is torn";
    auto records = load_edited_files(root, kUndoKillMeeting);
    ASSERT_TRUE(records) << records.error().message();
    ASSERT_LE(records->size(), 1u);
    if (!records->empty()) {
      ++completed_again;
      auto again = undo_edited_file(root, kUndoKillMeeting, "e1", meeting.working().string(), meeting.backup().string());
      ASSERT_TRUE(again) << again.error().message();
      EXPECT_TRUE(load_edited_files(root, kUndoKillMeeting)->empty());
      EXPECT_EQ(undo_kill_temporaries(meeting.folder), std::vector<std::string>{});
    }
    ASSERT_TRUE(testing::read_file(meeting.working()) == backup_bytes) << "the undo did not restore the backup";
  }
  std::printf("undo kill loop, rounds %d to %d: %d kills, %d undos broken off and completed again, %zu temporary files "
              "removed\n",
              rounds.first, rounds.first + rounds.count - 1, rounds.count, completed_again, temporaries_removed);
}

TEST(UndoKillTest, TheWorkingCopyIsEditedOrRestoredWholeAfterAKill) {
  testing::run_kill_chains("UndoKillChain.DISABLED_KillsItsShareOfTheRounds", "QUORVIL_UNDO_KILLS", 20);
}

}  // namespace
}  // namespace quorvil::sessions
