// Storing transcript lines with a meeting's speaker state: the speaker names revision moves on
// only over an existing transcript whose evidence changed, a summary keeps the transcript it
// was made from and is published again with the speakers' names.
#include <gtest/gtest.h>

#include <filesystem>

#include "sessions/speaker_state_commit.h"
#include "storage/speaker_names.h"
#include "summary/reference_tags.h"
#include "summary/summary_publication.h"
#include "summary/transcript_evidence.h"
#include "support/meeting_fixture.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;

class SpeakerStateCommitTest : public MeetingStoreTest {
 protected:
  SpeakerStateCommitTest() { make_meeting(kMeeting, storage::SessionState::Ready); }

  std::uint64_t stored_revision() {
    auto names = storage::load_speaker_names(root(), kMeeting);
    return names ? names->revision : 0;
  }
  storage::TranscriptLine host_line(const std::string& text) {
    auto l = line("l-1", text);
    l.speaker_identity = kHost;
    return l;
  }

  static inline const std::string kMeeting = "m1";
  static inline const storage::SpeakerIdentity kHost{"live-attempt", "speaker_9"};
};

TEST_F(SpeakerStateCommitTest, TheRevisionMovesOnOnlyOverAChangedStoredTranscript) {
  struct Case {
    const char* name;
    bool stored_transcript;
    std::string text;  // of the line stored over "hello"
    std::uint64_t revision;
  };
  const Case cases[] = {
      {"changed over a stored transcript", true, "changed", 1},
      {"changed without a stored transcript", false, "changed", 0},
      {"unchanged", true, "hello", 0},
  };
  for (const auto& c : cases) {
    fs::remove(data(kMeeting) / "speaker_names.json");
    fs::remove(data(kMeeting) / "transcript.json");
    if (c.stored_transcript) write(data(kMeeting) / "transcript.json", "[]");
    // The state read before: the meeting's lines were "hello".
    speaker_evidence::SpeakerState state;
    state.lines = {host_line("hello")};
    ASSERT_TRUE(store_speaker_state_change(state, {host_line(c.text)}, root(), kMeeting)) << c.name;
    EXPECT_EQ(stored_revision(), c.revision) << c.name;
    auto stored = storage::parse_transcript_lines(read(data(kMeeting) / "transcript.json"));
    ASSERT_TRUE(stored) << c.name;
    EXPECT_EQ(*stored, std::vector<storage::TranscriptLine>{host_line(c.text)}) << c.name;
  }
}

TEST_F(SpeakerStateCommitTest, TheSummaryKeepsItsTranscriptAndIsPublishedWithTheNames) {
  speaker_evidence::SpeakerState state;
  state.names.assignments = {storage::SpeakerAssignment{kHost, storage::DecisionKind::Manual, "Ann", std::nullopt}};
  state.lines = {host_line("hello")};
  std::string tag = summary::speaker_reference_tag(kHost);
  tag.insert(tag.size() - 1, "|The host");
  // Made before the host was named.
  ASSERT_TRUE(summary::create_summary_document(root(), kMeeting, "## Summary\n- " + tag + " opened.\n", {},
                                               storage::SpeakerNames{}, {host_line("hello")}));
  ASSERT_NE(read(folder(kMeeting) / "summary.md").find("The host opened."), std::string::npos);
  fs::remove(data(kMeeting) / "summary_transcript_evidence.json");

  ASSERT_TRUE(store_speaker_state_change(state, {host_line("hello again")}, root(), kMeeting));
  EXPECT_EQ(read(data(kMeeting) / "summary_transcript_evidence.json"),
            summary::transcript_evidence_text(summary::transcript_evidence_digest({host_line("hello")})));
  EXPECT_NE(read(folder(kMeeting) / "summary.md").find("Ann opened."), std::string::npos);
  EXPECT_NE(read(folder(kMeeting) / "transcript.md").find("Ann"), std::string::npos);

  // An unwritable transcript.md fails the store after the transcript itself was replaced.
  fs::remove(folder(kMeeting) / "transcript.md");
  fs::create_directories(folder(kMeeting) / "transcript.md");
  EXPECT_FALSE(store_speaker_state_change(state, {host_line("third")}, root(), kMeeting));
  auto stored = storage::parse_transcript_lines(read(data(kMeeting) / "transcript.json"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, std::vector<storage::TranscriptLine>{host_line("third")});
}

}  // namespace
}  // namespace quorvil::sessions
