// The recording UI case's proof of its saved meeting, over a meeting folder written as the store
// writes it (record, transcript, summary, one WAV, two references sharing one PNG of the fixture
// marker): a sound meeting gives a proof that a second verification repeats, and each fault
// gives its own code.
#include "selfcheck/recording_ui/recording_ui_proof.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "core/sha256.h"
#include "selfcheck/recording_ui/recording_ui_checkpoint.h"
#include "selfcheck/recording_ui/recording_ui_persistence.h"
#include "storage/session_record.h"
#include "support/recording_ui_meeting.h"
#include "visual/visual_references.h"

namespace quorvil::selfcheck {
namespace recording_ui_proof_test {

namespace fs = std::filesystem;

// Proves a saved meeting by checking its folder and digesting its contents, then carries that
// proof from one process to the next through the checkpoint file. Each test starts from a sound
// meeting written by the shared helper and damages one thing at a time, so the code that comes
// back belongs to that fault. Verification looks only at the meeting as it stands; noticing a
// change since an earlier proof is left to the steps that leave the checkpoint and read it back.
constexpr storage::UserId kAccount = 7;
constexpr const char* kMeeting = testing::kRecordingUiMeeting;
const std::string kShot = testing::shot_name("shot");
using testing::fixture_picture;
using testing::shot_name;
using testing::visual_reference;

class RecordingUiProofTest : public ::testing::Test, protected testing::RecordingUiMeeting {
 protected:
  RecordingUiProofTest() : RecordingUiMeeting(kAccount) {}
};

TEST_F(RecordingUiProofTest, TheSpeechBoundaryWantsTheWordsBeforeAndAfterThePauseAndNoneOfIt) {
  const struct {
    const char* text;
    // Matching is by letters, not whole words: the four wanted words count even when run together,
    // and a forbidden one counts inside a longer word, as in coppery or octopuses.
    bool holds;
  } cases[] = {
      {"cobalt meadow crimson valley", true},
      {"cobalt meadow crimson", false},
      {"cobalt meadow crimson valley tangerine", false},
      {"cobalt meadow crimson valley coppery", false},
      {"cobalt meadow crimson valley octopuses", false},
      {"cobalt meadow crimson valley orchard", false},
      {"cobaltmeadowcrimsonvalley", true},
  };
  for (const auto& c : cases) EXPECT_EQ(speech_boundary_holds(c.text), c.holds) << c.text;
}

TEST_F(RecordingUiProofTest, AnUnchangedMeetingProvesTheSameAndAChangedOneDoesNot) {
  write_meeting();
  auto first = verify_recording_ui_session(m_root, kAccount, kMeeting);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->session, kMeeting);
  EXPECT_EQ(first->image, core::sha256_hex(m_png));
  // The digest covers the file's exact bytes, line ends included, so any edit of the summary
  // changes the proof.
  EXPECT_EQ(first->summary, core::sha256_hex("# Summary\n\nProject Atlas has forty-two tasks.\n"));
  EXPECT_EQ(verify_recording_ui_session(m_root, kAccount, kMeeting).value(), *first);
  // The new text still names Atlas, so verification succeeds; only the comparison with the first
  // proof shows the change.
  write(folder() / "summary.md", "# Summary\n\nProject Atlas, changed.\n");
  auto changed = verify_recording_ui_session(m_root, kAccount, kMeeting);
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_NE(changed->summary, first->summary);
  EXPECT_NE(*changed, *first);
}

TEST_F(RecordingUiProofTest, EachFaultOfTheMeetingHasItsCode) {
  const auto elsewhere = m_root / "elsewhere";
  const std::string url_prefix = "data:image/png;base64,";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string id;
    std::string expected;
  };
  // All copies are the same manual:1 reference, so neither list holds the pair of different
  // references that a sound meeting has.
  const auto many = [](std::size_t count) {
    return std::vector<visual::VisualReference>(count, visual_reference("manual:1", ""));
  };
  const std::vector<Case> cases = {
      {"an id of 201 bytes", [] {}, std::string(201, 'a'), "recording_ui_account_or_session_changed"},
      {"the parent folder", [] {}, "..", "recording_ui_account_or_session_changed"},
      {"an id with a slash", [] {}, "a/b", "recording_ui_account_or_session_changed"},
      {"an id with a backslash", [] {}, "a\\b", "recording_ui_account_or_session_changed"},
      {"another account", [] { storage::set_active_account_scope(kAccount + 1); }, kMeeting,
       "recording_ui_account_or_session_changed"},
      {"a folder through a link", [&] {
         // The meeting behind the link is unharmed, so what is refused is reaching it through a
         // link.
         fs::rename(folder(), elsewhere);
         fs::create_directory_symlink(elsewhere, folder());
       }, kMeeting, "recording_ui_session_not_private"},
      {"the sessions root elsewhere", [&] { m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "data").string()); }, kMeeting,
       "recording_ui_session_not_private"},
      {"no record", [&] { fs::remove(folder() / "session.json"); }, kMeeting, "recording_ui_metadata_missing"},
      {"still processing", [&] { write_meeting(storage::SessionState::Processing); }, kMeeting,
       "recording_ui_not_completed"},
      {"an unreadable transcript", [&] { write(folder() / "data" / "transcript.json", "{"); }, kMeeting,
       "recording_ui_transcript_missing"},
      {"no valley", [&] { write_lines({"cobalt meadow", "crimson"}); }, kMeeting,
       "recording_ui_speech_boundary_mismatch"},
      {"copper inside a word", [&] { write_lines({"cobalt meadow crimson valley", "Coppersmith"}); }, kMeeting,
       "recording_ui_speech_boundary_mismatch"},
      {"no summary", [&] { fs::remove(folder() / "summary.md"); }, kMeeting, "recording_ui_summary_missing"},
      {"a blank summary", [&] { write(folder() / "summary.md", " \n\t"); }, kMeeting, "recording_ui_summary_mismatch"},
      {"a summary without atlas", [&] { write(folder() / "summary.md", "Plans."); }, kMeeting,
       "recording_ui_summary_mismatch"},
      {"no audio", [&] { fs::remove_all(folder() / "audio"); }, kMeeting, "recording_wav_missing"},
      {"unreadable references", [&] { write(visual_dir() / std::string(visual::kReferencesFileName), "{"); },
       kMeeting, "recording_ui_references_missing"},
      {"one reference", [&] { write_references(many(1)); }, kMeeting, "recording_ui_manual_and_ai_references_missing"},
      {"101 references", [&] { write_references(many(101)); }, kMeeting,
       "recording_ui_manual_and_ai_references_missing"},
      {"the first screenshot gone", [&] { fs::remove(visual_dir() / kShot); }, kMeeting, "recording_ui_image_missing"},
      {"a JPEG", [&] {
         // The space after \xe0 ends the hex escape; a hex digit in its place would be read as
         // part of it.
         write(visual_dir() / shot_name("jpeg", "jpg"), "\xff\xd8\xff\xe0 not much of a jpeg");
         write_references({visual_reference("manual:1", "", shot_name("jpeg", "jpg")), visual_reference("line-2", "")});
       }, kMeeting, "recording_ui_image_format"},
      {"a picture without the marker", [&] { write(visual_dir() / kShot, fixture_picture(false)); }, kMeeting,
       "recording_ui_image_not_fixture"},
      {"bytes that are no PNG", [&] { write(visual_dir() / kShot, "not a picture"); }, kMeeting,
       "recording_ui_image_not_fixture"},
      {"a second screenshot of another image", [&] {
         // This picture carries the marker and would do on its own. The fault is that the two
         // references must share one image.
         write(visual_dir() / shot_name("other"), fixture_picture(true, 0x70));
         write_references({visual_reference("manual:1", ""), visual_reference("line-2", "", shot_name("other"))});
       }, kMeeting, "recording_ui_unexpected_retained_image"},
      {"a second screenshot gone", [&] {
         write_references({visual_reference("manual:1", ""), visual_reference("line-2", "", shot_name("gone"))});
       }, kMeeting, "recording_ui_image_missing"},
  };
  for (const auto& c : cases) {
    // Rewritten for each row, since arrange() damages the files on disk. It runs before arrange()
    // so that the row's fault is what verification meets.
    write_meeting();
    c.arrange();
    auto proved = verify_recording_ui_session(m_root, kAccount, c.id);
    EXPECT_EQ(proved ? "a proof" : proved.error().message, c.expected) << c.name;
    // Rows may have moved the account, the sessions root or the folder itself, and all are put
    // back whether or not this row changed them.
    storage::set_active_account_scope(kAccount);
    m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
    // Removes the link and not what it points to. If it stayed, the next write_meeting() would
    // write through it; the moved folder goes afterwards, because the rename needs that name free.
    if (fs::is_symlink(folder())) fs::remove(folder());
    fs::remove_all(elsewhere);
  }
}

TEST_F(RecordingUiProofTest, AFirstRunLeavesItsCheckpointOnlyForTheMeetingItProved) {
  write_meeting();
  const auto proof = verify_recording_ui_session(m_root, kAccount, kMeeting).value();
  const auto file = m_root / std::string(kRecordingUiCheckpointFile);
  EXPECT_EQ(leave_recording_ui_checkpoint(m_root, kAccount, false, std::nullopt).error().message,
            "recording_ui_proof_missing");
  // A copy with a well-formed but different summary digest. It is refused because the proof handed
  // in has to match the meeting now on disk.
  auto other = proof;
  other.summary = std::string(64, '0');
  EXPECT_EQ(leave_recording_ui_checkpoint(m_root, kAccount, false, other).error().message,
            "recording_ui_final_persistence_changed");
  // Neither refusal may leave a file, since whatever stands at the name blocks a later checkpoint.
  EXPECT_FALSE(fs::exists(file));
  for (const bool system : {false, true}) {
    // The checkpoint is never replaced, so the one from the first round has to go before the
    // system case can write its own.
    fs::remove(file);
    ASSERT_TRUE(leave_recording_ui_checkpoint(m_root, kAccount, system, proof));
    const auto left = read_recording_ui_checkpoint(m_root).value();
    // The checkpoint carries this process's own pid, which lets a later readback tell whether it
    // runs in a fresh process. The source is named for the system case and left out for the
    // default one.
    EXPECT_EQ(left, (RecordingUiCheckpoint{.pid = static_cast<std::uint32_t>(::getpid()),
                                           .account = kAccount,
                                           .capture_source = system ? std::optional(CheckCaptureSource::System)
                                                                    : std::nullopt,
                                           .proof = proof}));
    EXPECT_EQ(leave_recording_ui_checkpoint(m_root, kAccount, system, proof).error().message,
              "recording_ui_fresh_checkpoint_required");
  }
}

TEST_F(RecordingUiProofTest, AReadbackTakesOnlyAnotherProcesssCheckpointOfAnUnchangedMeeting) {
  write_meeting();
  // Taken once and used for all rows: rewriting the meeting gives the same bytes, so the proof
  // still holds after each write_meeting() below.
  const auto proof = verify_recording_ui_session(m_root, kAccount, kMeeting).value();
  // Only has to differ from this process's pid; no process with that number needs to exist.
  const auto other_pid = static_cast<std::uint32_t>(::getpid()) + 1;
  const auto system_source = std::optional(CheckCaptureSource::System);
  struct Case {
    const char* name;
    RecordingUiCheckpoint checkpoint;
    bool system;
    std::function<void()> arrange;
    std::string expected;  // empty: the proof
  };
  // A pid, account or source that does not fit shares one code, while a changed or vanished
  // meeting gets another. The source must match exactly: a default case wants it absent, so even
  // the mix is refused when named, although the checkpoint reader accepts that text.
  const Case cases[] = {
      {"another process", {other_pid, kAccount, std::nullopt, proof}, false, [] {}, ""},
      {"another process, system case", {other_pid, kAccount, system_source, proof}, true, [] {}, ""},
      {"this process", {static_cast<std::uint32_t>(::getpid()), kAccount, std::nullopt, proof}, false, [] {},
       "recording_ui_fresh_process_required"},
      {"another account", {other_pid, kAccount + 1, std::nullopt, proof}, false, [] {},
       "recording_ui_fresh_process_required"},
      {"the system case without its source", {other_pid, kAccount, std::nullopt, proof}, true, [] {},
       "recording_ui_fresh_process_required"},
      {"the default case with the system source", {other_pid, kAccount, system_source, proof}, false, [] {},
       "recording_ui_fresh_process_required"},
      {"the default case with the mix named", {other_pid, kAccount, CheckCaptureSource::Mix, proof}, false, [] {},
       "recording_ui_fresh_process_required"},
      {"an edited summary", {other_pid, kAccount, std::nullopt, proof}, false,
       [&] { write(folder() / "summary.md", "Project Atlas, edited."); }, "recording_ui_persistence_changed"},
      {"a meeting gone", {other_pid, kAccount, std::nullopt, proof}, false, [&] { fs::remove_all(folder()); },
       "recording_ui_session_not_private"},
  };
  for (const auto& c : cases) {
    write_meeting();
    // The previous row's checkpoint would make the write below fail as not fresh.
    fs::remove(m_root / std::string(kRecordingUiCheckpointFile));
    ASSERT_TRUE(write_recording_ui_checkpoint(m_root, c.checkpoint));
    // Comes after the checkpoint is written, so the meeting changes between the proof and the
    // readback.
    c.arrange();
    auto read = read_back_recording_ui_meeting(m_root, kAccount, c.system);
    EXPECT_EQ(read ? "" : read.error().message, c.expected) << c.name;
    if (read) {
      EXPECT_EQ(*read, proof) << c.name;
    }
  }
  // Without a checkpoint the file reader's own code comes through unchanged, even if the meeting
  // is gone too, as it is after the last row.
  fs::remove(m_root / std::string(kRecordingUiCheckpointFile));
  EXPECT_EQ(read_back_recording_ui_meeting(m_root, kAccount, false).error().message,
            "recording_ui_private_file_missing");
}

}  // namespace recording_ui_proof_test
}  // namespace quorvil::selfcheck
