// The prefix test: the first 2 x samples bytes hash to the digest, for a count of one sample
// or more that fits a signed 64-bit number and the buffer. The proof of an interrupted meeting
// made by the program's own writers, and the snapshots of its folder.
#include "selfcheck/reliability/recovery_artifacts.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <limits>

#include "core/sha256.h"
#include "sessions/session_updates.h"
#include "support/interrupted_meeting.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

// Checks how a recording's prefix is matched, how an interrupted meeting is proved from its
// folder, and how two snapshots of that folder are compared. The prefix cases work on strings in
// memory, while the others build a complete meeting on disk and change one thing in it or in the
// probe that describes it. Where a change would already fail on a digest, the probe's digests are
// refreshed after it, so that the check behind the digests gives the answer. Each case therefore
// expects one exact code.
TEST(RecoveryArtifactsTest, APrefixMatchesOnlyTheBytesItCounts) {
  const std::string pcm = "abcdefgh";
  const std::string four = core::sha256_hex("abcd");
  // 2^63, the first count that a signed 64-bit number cannot hold. Doubled in 64 unsigned bits it
  // wraps to 0, so a length computed before the range is checked would seem to fit the buffer.
  const std::uint64_t too_many = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  // In the case of no samples the digest is the right one for zero bytes, so the count alone
  // causes the refusal. Three samples need six bytes, two more than "abcd" has.
  const std::tuple<const char*, std::string_view, RecordingPrefix, bool> cases[] = {
      {"two samples", pcm, {2, four}, true},
      {"the whole buffer", pcm, {4, core::sha256_hex(pcm)}, true},
      {"one byte changed", "abce", {2, four}, false},
      {"no samples", pcm, {0, core::sha256_hex("")}, false},
      {"longer than the buffer", "abcd", {3, four}, false},
      {"past a signed count", pcm, {too_many, four}, false},
      {"the largest unsigned count", pcm, {std::numeric_limits<std::uint64_t>::max(), four}, false},
  };
  for (const auto& [name, bytes, prefix, matches] : cases) EXPECT_EQ(pcm_prefix_matches(bytes, prefix), matches) << name;
}

namespace fs = std::filesystem;
using testing::InterruptedMeeting;
using testing::MeetingShape;

// Gives success a name of its own, so that accepted and refused cases fit in one table.
std::string recovery_code_of(const core::Status& status) { return status ? "passed" : status.error().message; }

// Moves the folder aside and puts a link in its place. Every path below it still reaches the same
// files, so a check that merely opens them would notice nothing.
void relink_folder(const fs::path& folder) {
  const fs::path moved = folder.string() + ".real";
  fs::rename(folder, moved);
  fs::create_directory_symlink(moved, folder);
}

TEST(RecoveryArtifactsTest, TheInterruptedMeetingIsProvedOnlyAsTheCaptureLeftIt) {
  struct Case {
    const char* name;
    // The shape decides how the meeting is made, and the edit is applied to the finished meeting
    // or its probe. A change of shape is thus present before the probe is filled in, while an edit
    // can set the two against each other.
    MeetingShape shape;
    std::function<void(InterruptedMeeting&)> edit;
    std::string code;
  };
  const auto none = [](InterruptedMeeting&) {};
  // The storage root of the meeting's partition, as the session functions expect it. It reads the
  // partition from the probe, so it must be called while that still names the real folder.
  const auto base = [](const InterruptedMeeting& m) {
    return storage::StorageRoot::fixed(m.root / "sessions" / m.probe.partition);
  };
  // The cases fix some limits. 16,000 samples pass and 15,999 do not, even if the meeting was made
  // with that number. "amber" has to stand as a word, so "Ambery" does not count. A summary link
  // that leads nowhere still counts as a finish that has begun, so the name's presence matters and
  // not what it points to.
  const Case cases[] = {
      {"as saved, 16,000 samples", {}, none, "passed"},
      {"partition u alone", {}, [](auto& m) { m.probe.partition = "u"; }, "reliability_recovery_identity_invalid"},
      {"upper-case hex", {}, [](auto& m) { m.probe.partition = "u1F"; }, "reliability_recovery_identity_invalid"},
      {"partition of 66 bytes", {}, [](auto& m) { m.probe.partition = "u" + std::string(65, 'a'); },
       "reliability_recovery_identity_invalid"},
      {"account 0", {}, [](auto& m) { m.probe.account = 0; }, "reliability_recovery_identity_invalid"},
      {"parent 1", {}, [](auto& m) { m.probe.parent_pid = 1; }, "reliability_recovery_identity_invalid"},
      {"session with a slash", {}, [](auto& m) { m.probe.session = "a/b"; }, "reliability_recovery_identity_invalid"},
      {"sessions folder a link", {}, [](auto& m) { relink_folder(m.root / "sessions"); }, "reliability_recovery_path_invalid"},
      {"partition a link", {}, [](auto& m) { relink_folder(m.root / "sessions" / "u1f"); },
       "reliability_recovery_path_invalid"},
      {"audio folder a link", {}, [](auto& m) { relink_folder(m.meeting / "audio"); }, "reliability_recovery_path_invalid"},
      {"dangling summary link", {}, [](auto& m) { fs::create_symlink(m.root / "nowhere", m.meeting / "summary.md"); },
       "reliability_recovery_finish_already_started"},
      {"a final transcript", {}, [](auto& m) { testing::write_file(m.meeting / "data" / "transcript.json", "[]"); },
       "reliability_recovery_finish_already_started"},
      {"no receipt file", {}, [](auto& m) { fs::remove(m.meeting / "data" / "capture_interruption.json"); },
       "reliability_private_file_invalid"},
      {"another wav digest", {}, [](auto& m) { m.probe.wav = core::sha256_hex("x"); },
       "reliability_recovery_artifact_changed"},
      {"unreadable record",
       {},
       [](auto& m) {
         testing::write_file(m.meeting / "session.json", "{}");
         // Without new digests the case would end at "reliability_recovery_artifact_changed" and
         // never reach the reading of the record.
         testing::refresh_probe_digests(m);
       },
       "reliability_recovery_metadata_invalid"},
      {"record paused",
       {},
       [&](auto& m) {
         // The state is changed through the program's own update, so the record stays well formed
         // and differs in what it says. A failed ASSERT_TRUE leaves this lambda but not the loop
         // that called it.
         ASSERT_TRUE(sessions::update_session_state(base(m), m.probe.session, storage::SessionState::Paused));
         testing::refresh_probe_digests(m);
       },
       "reliability_recovery_not_interrupted"},
      {"audio one byte longer",
       {},
       [](auto& m) {
         // The probe is brought up to date with the longer file, but the receipt in the meeting is
         // not, and that disagreement is what the code reports.
         testing::write_file(m.meeting / "audio" / "0001.wav", testing::read_file(m.meeting / "audio" / "0001.wav") + "x");
         testing::refresh_probe_digests(m);
       },
       "reliability_recovery_receipt_invalid"},
      {"a prefix shorter than the audio", {}, [](auto& m) { m.probe.pcm->samples = 15999; },
       "reliability_recovery_pcm_invalid"},
      {"15,999 samples", {.samples = 15999}, none, "reliability_recovery_pcm_invalid"},
      {"another generation", {}, [](auto& m) { m.probe.generation += 1; }, "reliability_recovery_pcm_invalid"},
      {"drain incomplete", {.drain_complete = false}, none, "reliability_recovery_pcm_invalid"},
      {"no amber", {.lines = {"Birch only", "Second line"}}, none, "reliability_recovery_transcript_invalid"},
      {"amber inside a word", {.lines = {"Ambery light"}}, none, "reliability_recovery_transcript_invalid"},
      {"no lines", {.lines = {}}, none, "reliability_recovery_transcript_invalid"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, because the edits rename folders, leave links behind and remove
    // files.
    testing::TempDir dir;
    InterruptedMeeting made = testing::make_interrupted_meeting(dir.path() / "root", 4242, c.shape);
    c.edit(made);
    EXPECT_EQ(recovery_code_of(verify_recovery_artifacts(made.root, made.probe)), c.code) << c.name;
  }
}

// Takes snapshots one after another and compares each with the one before the change, so that a
// difference has a single cause.
TEST(RecoveryArtifactsTest, ASnapshotTellsEveryChangeOfTheFolderApart) {
  testing::TempDir dir;
  InterruptedMeeting made = testing::make_interrupted_meeting(dir.path() / "root", 4242);
  auto first = snapshot_recovery_files(made.root, made.probe);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(first->files.size(), 4u);
  ASSERT_EQ(first->directories.size(), 5u);
  // Entry 1 is the partition's folder, which holds the session and nothing else. The indexes used
  // further down rely on the same fixed order: file 3 is the audio, folder 3 the data and folder 4
  // the audio folder.
  EXPECT_EQ(first->directories[1], std::vector<std::string>{made.probe.session});
  auto again = snapshot_recovery_files(made.root, made.probe);
  ASSERT_TRUE(again);
  EXPECT_TRUE(recovery_snapshots_equal(*first, *again));

  // The same bytes with another modification time.
  const fs::path wav = made.meeting / "audio" / "0001.wav";
  // The first entry is the access time, left alone by UTIME_OMIT, and the second the modification
  // time. The seconds are moved on by one, so the new time differs from the old one whatever its
  // nanoseconds were.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {first->files[3].seconds + 1, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, wav.c_str(), times, 0), 0);
  auto touched = snapshot_recovery_files(made.root, made.probe);
  ASSERT_TRUE(touched);
  EXPECT_FALSE(recovery_snapshots_equal(*first, *touched));
  EXPECT_EQ(touched->files[3].nanoseconds, 5);

  // A new name in the meeting's data folder.
  testing::write_file(made.meeting / "data" / "note.txt", "x");
  auto listed = snapshot_recovery_files(made.root, made.probe);
  ASSERT_TRUE(listed);
  // Compared with the snapshot taken after the touch, which lies just before the new file was
  // written.
  EXPECT_NE(listed->directories[3], touched->directories[3]);
}

TEST(RecoveryArtifactsTest, AFolderListsAtMostAThousandNames) {
  testing::TempDir dir;
  InterruptedMeeting made = testing::make_interrupted_meeting(dir.path() / "root", 4242);
  const fs::path audio = made.meeting / "audio";
  // Makes 999 files, which together with 0001.wav give exactly the thousand names allowed.
  for (int i = 1; i < 1000; ++i) testing::write_file(audio / ("extra-" + std::to_string(i)), "");
  auto thousand = snapshot_recovery_files(made.root, made.probe);
  ASSERT_TRUE(thousand) << thousand.error().message;
  EXPECT_EQ(thousand->directories[4].size(), 1000u);
  // The 1001st name. The snapshot then fails as a whole instead of returning a shortened list.
  testing::write_file(audio / "extra-1000", "");
  auto flooded = snapshot_recovery_files(made.root, made.probe);
  ASSERT_FALSE(flooded);
  EXPECT_EQ(flooded.error().message, "reliability_recovery_directory_unbounded");
}

}  // namespace
}  // namespace quorvil::selfcheck
