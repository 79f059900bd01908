// The whole-monitor case's proof of its saved meeting, over a meeting folder written as the
// store writes it (record, transcript, summary, one WAV, references and PNG screenshots named by
// their digests): a sound meeting gives a proof that a second verification repeats, and each
// fault gives its own code.
#include "selfcheck/whole_monitor/meeting_proof.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/sha256.h"
#include "sealed_case/whole_monitor_case.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/whole_monitor_meeting.h"

namespace quorvil::selfcheck {
namespace meeting_proof_test {

namespace fs = std::filesystem;
using testing::meeting_reference;
using testing::WholeMonitorMeeting;

constexpr storage::UserId kAccount = 7;
constexpr const char* kMeeting = WholeMonitorMeeting::kId;

class MeetingProofTest : public ::testing::Test {
 protected:
  MeetingProofTest() : m_root(fs::canonical(m_dir.path()) / "root"), m_meeting(m_root / "sessions", kAccount) {
    fs::create_directories(m_root / "sessions");
    fs::create_directories(m_root / "data");
    m_env.set("XDG_DATA_HOME", (m_root / "data").string())
        .set("QUORVIL_ARTIFACTS_DIR", (m_root / "artifacts").string())
        .set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
    storage::set_active_account_scope(kAccount);
    (void)sealed_case::install_whole_monitor_case(sealed_case::new_whole_monitor_case(m_root, kAccount, false, false));
    sealed_case::with_whole_monitor_case(
        [&](sealed_case::WholeMonitorCaseState& state) { state.saved_images = {m_meeting.scene.file()}; });
  }
  ~MeetingProofTest() override { storage::set_active_account_scope(std::nullopt); }

  fs::path folder() const { return m_meeting.folder(); }
  fs::path visual_dir() const { return m_meeting.visual_dir(); }
  void write(const fs::path& path, const std::string& bytes) const { m_meeting.put(path, bytes); }
  void write_references(const std::vector<visual::VisualReference>& references) const {
    m_meeting.write_references(references);
  }
  void write_meeting(storage::SessionState state = storage::SessionState::Completed) const { m_meeting.write(state); }

  core::Result<sealed_case::Proof> verify(std::string_view id = kMeeting,
                                          const std::optional<sealed_case::Proof>& expected = std::nullopt) const {
    return verify_whole_monitor_meeting(m_root, kAccount, id, WholeMonitorMeeting::kWidth,
                                        WholeMonitorMeeting::kHeight, m_ledger, expected);
  }

  testing::TempDir m_dir;
  fs::path m_root;
  testing::ScopedEnv m_env;
  WholeMonitorMeeting m_meeting;
  std::set<std::string> m_ledger = m_meeting.ledger();
};

TEST_F(MeetingProofTest, AnUnchangedMeetingProvesTheSameAndAChangedSummaryDoesNot) {
  write_meeting();
  auto first = verify();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->session, kMeeting);
  EXPECT_EQ(first->image, core::sha256_hex(m_meeting.scene.png));
  EXPECT_EQ(first->image_transcript_id, "line-2");
  EXPECT_EQ(first->image_file, m_meeting.scene.file());
  EXPECT_EQ(first->summary, core::sha256_hex("# Summary\n\nThe Atlas plan.\n"));
  EXPECT_EQ(std::make_pair(first->width, first->height),
            std::make_pair(WholeMonitorMeeting::kWidth, WholeMonitorMeeting::kHeight));
  // The readback process has no saved images; the expected proof chooses instead.
  sealed_case::with_whole_monitor_case([](sealed_case::WholeMonitorCaseState& state) { state.saved_images.clear(); });
  EXPECT_EQ(verify().error().message, "whole_monitor_reference_roles_missing");
  auto again = verify(kMeeting, *first);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(same_proof(*first, *again));
  write(folder() / "summary.md", "# Summary\n\nThe Atlas plan, changed.\n");
  auto changed = verify(kMeeting, *first);
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_NE(changed->summary, first->summary);
  EXPECT_FALSE(same_proof(*first, *changed));
}

TEST_F(MeetingProofTest, EachFaultOfTheMeetingHasItsCode) {
  const auto elsewhere = m_root / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string id;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"an id of 301 bytes", [] {}, std::string(301, 'a'), "whole_monitor_account_changed"},
      {"the parent folder", [] {}, "..", "whole_monitor_account_changed"},
      {"an id with a slash", [] {}, "a/b", "whole_monitor_account_changed"},
      {"another account", [] { storage::set_active_account_scope(kAccount + 1); }, kMeeting,
       "whole_monitor_account_changed"},
      {"a folder through a link", [&] {
         fs::rename(folder(), elsewhere);
         fs::create_directory_symlink(elsewhere, folder());
       }, kMeeting, "whole_monitor_session_not_private"},
      {"the sessions root elsewhere", [&] { m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "data").string()); }, kMeeting,
       "whole_monitor_session_not_private"},
      {"no record", [&] { fs::remove(folder() / "session.json"); }, kMeeting, "whole_monitor_metadata_missing"},
      {"still processing", [&] { write_meeting(storage::SessionState::Processing); }, kMeeting,
       "whole_monitor_not_completed"},
      {"no meadow", [&] {
         std::vector<storage::TranscriptLine> lines(1);
         lines[0].text = "cobalt crimson valley";
         write(folder() / "data" / "transcript.json", *storage::serialize_transcript_lines_pretty(lines));
       }, kMeeting, "whole_monitor_transcript_cues_missing"},
      {"no summary", [&] { fs::remove(folder() / "summary.md"); }, kMeeting, "whole_monitor_summary_missing"},
      {"a summary without atlas", [&] { write(folder() / "summary.md", "Plans."); }, kMeeting,
       "whole_monitor_summary_invalid"},
      {"no audio", [&] { fs::remove_all(folder() / "audio"); }, kMeeting, "recording_wav_missing"},
      {"one reference",
       [&] { write_references({meeting_reference("manual:1", "crimson valley", m_meeting.manual.file())}); },
       kMeeting, "whole_monitor_reference_roles_missing"},
      {"101 references", [&] {
         std::vector<visual::VisualReference> many(99, meeting_reference("line-3", "", m_meeting.scene.file()));
         many.push_back(meeting_reference("manual:1", "", m_meeting.manual.file()));
         many.push_back(meeting_reference("line-2", "crimson valley", m_meeting.scene.file()));
         write_references(many);
       }, kMeeting, "whole_monitor_reference_roles_missing"},
      {"unreadable references", [&] { write(visual_dir() / std::string(visual::kReferencesFileName), "{"); },
       kMeeting, "whole_monitor_references_missing"},
      {"a screenshot under another digest's name", [&] {
         const std::string renamed = core::sha256_hex("another picture") + ".png";
         fs::rename(visual_dir() / m_meeting.manual.file(), visual_dir() / renamed);
         write_references({meeting_reference("manual:1", "", renamed),
                           meeting_reference("line-2", "crimson valley", m_meeting.scene.file())});
       }, kMeeting, "whole_monitor_image_name_invalid"},
      {"a screenshot gone", [&] { fs::remove(visual_dir() / m_meeting.manual.file()); }, kMeeting,
       "whole_monitor_image_missing"},
      {"a screenshot not approved", [&] { m_ledger.erase(m_meeting.manual.raster); }, kMeeting,
       "whole_monitor_saved_raster_invalid"},
  };
  for (const auto& c : cases) {
    write_meeting();
    c.arrange();
    auto proved = verify(c.id);
    EXPECT_EQ(proved ? "a proof" : proved.error().message, c.expected) << c.name;
    storage::set_active_account_scope(kAccount);
    m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
    m_ledger = m_meeting.ledger();
    if (fs::is_symlink(folder())) fs::remove(folder());
    fs::remove_all(elsewhere);
  }
}

}  // namespace meeting_proof_test
}  // namespace quorvil::selfcheck
