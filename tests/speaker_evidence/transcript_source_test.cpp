// Which transcript file a meeting's speaker state is read from, and how its lines are read:
// legacy lines get an identity from their label, then every identity shows its display name.
#include <gtest/gtest.h>

#include "speaker_evidence/speaker_snapshot.h"
#include "support/meeting_fixture.h"

namespace quorvil::speaker_evidence {
namespace {

using storage::SessionStorageError;
using storage::SpeakerIdentity;
using storage::TranscriptFile;

// The meeting starts without a transcript, so each test decides which files exist.
class TranscriptSourceTest : public sessions::MeetingStoreTest {
 public:
  TranscriptSourceTest() { make_meeting("m1", storage::SessionState::Ready); }
};

TEST_F(TranscriptSourceTest, TheFinalTranscriptWinsWheneverItExists) {
  auto source = storage::read_session_transcript_source(root(), "m1");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->file, TranscriptFile::None);
  // With no file the text is an empty JSON list, so a caller can parse it without a special case.
  EXPECT_EQ(source->text, "[]");
  EXPECT_TRUE(parse_transcript_lines_with_legacy_identities(source->text, {}).value().empty());

  write(data("m1") / "realtime_transcript.json", R"([{"id":"l1","timestamp":1,"text":"live"}])");
  EXPECT_EQ(storage::read_session_transcript_source(root(), "m1")->file, TranscriptFile::Realtime);

  // The final transcript has no lines and the realtime one has a line, yet the final one is used:
  // its existence decides, not its content.
  write(data("m1") / "transcript.json", "[]");
  source = storage::read_session_transcript_source(root(), "m1");
  EXPECT_EQ(source->file, TranscriptFile::Final);
  EXPECT_EQ(source->text, "[]");

  // An empty file still counts as the final transcript. Reading the source succeeds and the parser
  // reports the error; falling back to the realtime lines would hide a damaged file.
  write(data("m1") / "transcript.json", "");
  source = storage::read_session_transcript_source(root(), "m1");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->file, TranscriptFile::Final);
  auto lines = parse_transcript_lines_with_legacy_identities(source->text, {});
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error().kind(), SessionStorageError::Kind::Json);
}

TEST_F(TranscriptSourceTest, LegacyLinesGetAnIdentityFromTheirLabel) {
  // The key is the attempt "legacy" plus the label, so the name "Ada" reaches a line only after
  // its label has been turned into that identity.
  const std::vector<storage::SpeakerAssignment> assignments = {
      {SpeakerIdentity{"legacy", "Guest 1"}, storage::DecisionKind::Manual, "Ada", std::nullopt}};
  auto lines = parse_transcript_lines_with_legacy_identities(
      R"([{"id":"a","timestamp":1,"text":"t","speaker":"Guest 1"},)"
      R"({"id":"b","timestamp":2,"text":"t","speaker":""},)"
      R"({"id":"c","timestamp":3,"text":"t","speaker":null},)"
      R"({"id":"d","timestamp":4,"text":"t","speaker":"label","speakerIdentity":{"attemptId":"x","providerSpeakerId":"voice:2"}},)"
      R"({"id":"e","timestamp":5,"text":"t","future":true}])",
      assignments);
  ASSERT_TRUE(lines) << lines.error().message();
  ASSERT_EQ(lines->size(), 5u);
  EXPECT_EQ((*lines)[0].speaker_identity, (SpeakerIdentity{"legacy", "Guest 1"}));
  EXPECT_EQ((*lines)[0].speaker, "Ada");
  // An empty label is still a label and gets an identity, while null and a missing speaker get
  // none. The display name of an empty provider id is the empty text, not "Unknown speaker".
  EXPECT_EQ((*lines)[1].speaker_identity, (SpeakerIdentity{"legacy", ""}));
  EXPECT_EQ((*lines)[1].speaker, "");
  EXPECT_FALSE((*lines)[2].speaker_identity);
  EXPECT_FALSE((*lines)[2].speaker);
  // A stored identity is kept and the label beside it is ignored. No assignment names voice:2, so
  // "label" is replaced by the fallback text.
  EXPECT_EQ((*lines)[3].speaker_identity, (SpeakerIdentity{"x", "voice:2"}));
  EXPECT_EQ((*lines)[3].speaker, "Unknown speaker");
  // The unknown key "future" does not refuse the line, whereas an extra key inside
  // sourceAudioFrames does below.
  EXPECT_FALSE((*lines)[4].speaker_identity);

  // A timestamp must be a whole number that is not negative, and a stored identity needs both of
  // its parts. One bad line refuses the whole transcript instead of being skipped.
  for (const char* bad : {R"([{"id":"a","timestamp":-5,"text":"t"}])", R"([{"id":"a","timestamp":1.5,"text":"t"}])",
                          R"([{"id":"a","timestamp":1,"text":"t","sourceAudioFrames":{"first":1,"end":2,"x":3}}])",
                          R"([{"id":"a","timestamp":1,"text":"t","speakerIdentity":{"attemptId":"x"}}])"}) {
    SCOPED_TRACE(bad);
    auto refused = parse_transcript_lines_with_legacy_identities(bad, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), SessionStorageError::Kind::Json);
  }
}

}  // namespace
}  // namespace quorvil::speaker_evidence
