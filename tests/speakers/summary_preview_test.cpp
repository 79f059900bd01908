// A stored summary preview is shown only while it may be trusted.
#include "speakers/summary_preview.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "speakers/summary_preview_publication.h"
#include "summary/citation_meeting.h"
#include "summary/summary_document.h"
#include "support/meeting_fixture.h"

namespace quorvil::speakers {
namespace preview_test {

using core::Json;

class SummaryPreviewTest : public sessions::MeetingStoreTest {
 public:
  SummaryPreviewTest() { make_meeting("m1", storage::SessionState::Ready); }

  // Replaces the stored preview and loads it again, so each call checks one variation
  // independently of the previous file.
  std::optional<SummaryPreview> with(Json preview) {
    write(data("m1") / "summary_preview.json", preview.dump());
    return load_summary_preview(root(), "m1", nullptr);
  }

  // Leaves out the speaker revision, the stale flag and the recording stop time, which the reader
  // fills with 0, false and 0.
  static Json preview() {
    return Json{{"sessionId", "m1"}, {"attemptId", "a1"}, {"startedAtMs", 1000}, {"state", "generating"},
                {"content", "Draft"}};
  }
};

TEST_F(SummaryPreviewTest, ReadBackWithItsCurrencyRules) {
  auto read = with(preview());
  ASSERT_TRUE(read);
  // The file says "generating", but no attempt with this id is active in the process, so it is
  // shown as "interrupted".
  EXPECT_EQ(summary_preview_to_json(*read).dump(),
            R"({"speakerRevision":0,"speakerNamesStale":false,"sessionId":"m1","attemptId":"a1","startedAtMs":1000,)"
            R"("recordingStoppedAtMs":0,"state":"interrupted","content":"Draft"})");
  // The active attempts are state shared across the process, so each test that adds one takes it
  // out again; otherwise "a1" would still count as running in later tests.
  add_active_summary_attempt("a1");
  EXPECT_EQ(with(preview())->state, "generating");
  auto moved = preview();
  // The meeting is at revision 0, so a preview from revision 3 does not match. Being active is not
  // enough then: the state still becomes "interrupted".
  moved["speakerRevision"] = 3;
  EXPECT_EQ(with(moved)->state, "interrupted");
  EXPECT_TRUE(with(moved)->speaker_names_stale);
  remove_active_summary_attempt("a1");

  // From here on each variation makes the load answer nothing at all: another meeting's id,
  // content that is only white space, a missing required field, and references that cannot be
  // read.
  auto other = preview();
  other["sessionId"] = "m2";
  EXPECT_FALSE(with(other));
  auto blank = preview();
  blank["content"] = " \n";
  EXPECT_FALSE(with(blank));
  auto without_state = preview();
  without_state.erase("state");
  EXPECT_FALSE(with(without_state));
  auto bad_references = preview();
  // The evidence must have 32 bytes, so the empty list is refused, and that refusal discards the
  // whole preview rather than just its references.
  bad_references["references"] = Json{{"body", Json::array()}, {"evidence", Json::array()}};
  EXPECT_FALSE(with(bad_references));

  // A saved note made after the preview started supersedes it.
  write(folder("m1") / "summary.md", "S");
  // The note was created two seconds after the epoch, 2000 ms, which is later than the preview's
  // start at 1000 ms.
  write(data("m1") / "notes.json",
        R"({"notes":[{"content":"S","createdAt":"1970-01-01T00:00:02+00:00","id":"n","isEdited":false,"sessionId":"m1",)"
        R"("updatedAt":"x"}],"summary":"S"})");
  EXPECT_FALSE(with(preview()));
}

// The file's reading rules: each row a file and the reader's message before its position
// (empty when the file is read).
TEST(PersistedPreviewReadingTest, ReadingRulesOfTheFile) {
  const std::string body = summary::summary_pieces_to_json({summary::LiteralPiece{"Hi"}}).dump();
  // Writes a JSON array of the given length, filled with 7 except for the last element: bytes(3,
  // "255") gives [7,7,255]. A row can thus test the length or a single out-of-range value
  // separately.
  auto bytes = [](int count, const char* last = "0") {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += std::string(i ? "," : "") + (i + 1 == count ? last : "7");
    return out + "]";
  };
  // The object is left open on purpose; the helper below appends further keys and the closing
  // brace. Rows that leave out or retype a required field have to spell out their text in full.
  const std::string head = R"({"sessionId":"m1","attemptId":"a","startedAtMs":1,"state":"s","content":"c")";
  auto with = [&](const std::string& more) { return head + more + "}"; };
  struct Case {
    const char* name;
    std::string text;
    std::string error;
    bool references = false;
  };
  // Unknown keys are ignored at the top level, even when repeated, but refused inside the
  // references. Known keys may not repeat at either level. The references can be an object or a
  // two-element array of body and evidence, and each evidence element must lie between 0 and 255.
  const Case cases[] = {
      {"defaults", with(""), ""},
      {"unknown keys, even twice", with(R"(,"x":1,"x":2)"), ""},
      {"references null", with(R"(,"references":null)"), ""},
      {"references object", with(R"(,"references":{"body":)" + body + R"(,"evidence":)" + bytes(32) + "}"), "", true},
      {"references array", with(R"(,"references":[)" + body + "," + bytes(32) + "]"), "", true},
      {"references 255", with(R"(,"references":[)" + body + "," + bytes(32, "255") + "]"), "", true},
      {"missing sessionId", R"({"attemptId":"a","startedAtMs":1,"state":"s","content":"c"})", "missing field `sessionId`"},
      {"missing attemptId", R"({"sessionId":"m1","startedAtMs":1,"state":"s","content":"c"})", "missing field `attemptId`"},
      {"missing startedAtMs", R"({"sessionId":"m1","attemptId":"a","state":"s","content":"c"})",
       "missing field `startedAtMs`"},
      {"missing state", R"({"sessionId":"m1","attemptId":"a","startedAtMs":1,"content":"c"})", "missing field `state`"},
      {"missing content", R"({"sessionId":"m1","attemptId":"a","startedAtMs":1,"state":"s"})", "missing field `content`"},
      {"content twice", with(R"(,"content":"d")"), "duplicate field `content`"},
      {"speakerRevision twice", with(R"(,"speakerRevision":1,"speakerRevision":1)"), "duplicate field `speakerRevision`"},
      {"negative revision", with(R"(,"speakerRevision":-1)"), "invalid value: integer `-1`, expected u64"},
      {"startedAtMs as text", R"({"sessionId":"m1","attemptId":"a","startedAtMs":"1","state":"s","content":"c"})",
       "invalid type: string \"1\", expected i64"},
      {"references as a string", with(R"(,"references":"x")"), "invalid type: string \"x\", expected struct PreviewSource"},
      {"references of one element", with(R"(,"references":[)" + body + "]"),
       "invalid length 1, expected struct PreviewSource with 2 elements"},
      {"references of three", with(R"(,"references":[)" + body + "," + bytes(32) + ",1]"),
       "invalid length 3, expected struct PreviewSource with 2 elements"},
      {"unknown key in references", with(R"(,"references":{"body":)" + body + R"(,"evidence":)" + bytes(32) + R"(,"x":1})"),
       "unknown field `x`, expected `body` or `evidence`"},
      {"references without evidence", with(R"(,"references":{"body":)" + body + "}"), "missing field `evidence`"},
      {"references without body", with(R"(,"references":{"evidence":)" + bytes(32) + "}"), "missing field `body`"},
      {"body twice", with(R"(,"references":{"body":)" + body + R"(,"body":)" + body + R"(,"evidence":)" + bytes(32) + "}"),
       "duplicate field `body`"},
      {"31 bytes", with(R"(,"references":[)" + body + "," + bytes(31) + "]"),
       "invalid length 31, expected an array of length 32"},
      {"33 bytes", with(R"(,"references":[)" + body + "," + bytes(33) + "]"),
       "invalid length 33, expected an array of length 32"},
      {"byte 256", with(R"(,"references":[)" + body + "," + bytes(32, "256") + "]"),
       "invalid value: integer `256`, expected u8"},
      {"byte -1", with(R"(,"references":[)" + body + "," + bytes(32, "-1") + "]"),
       "invalid value: integer `-1`, expected u8"},
      {"a body that is no list of pieces", with(R"(,"references":[[{"x":1}],)" + bytes(32) + "]"), "?"},
  };
  for (const auto& c : cases) {
    auto read = parse_persisted_preview(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.name << ": " << read.error().message;
      // Null references and missing ones both read as no references, so success alone would not
      // tell them apart from a parsed source.
      EXPECT_EQ(read->references.has_value(), c.references) << c.name;
      continue;
    }
    ASSERT_FALSE(read) << c.name;
    // A question mark stands for a refusal whose wording is not pinned; the row still has to fail
    // and report a position.
    if (c.error != "?") {
      EXPECT_EQ(read.error().message.substr(0, c.error.size()), c.error) << c.name;
    }
    EXPECT_NE(read.error().message.find(" at line 1 column "), std::string::npos) << c.name << ": " << read.error().message;
  }
  auto defaults = parse_persisted_preview(with(""));
  ASSERT_TRUE(defaults);
  // In order: revision 0, names not stale, the ids, start at 1, recording stop 0, then state and
  // content. The zeros and the false come from absent keys.
  EXPECT_EQ(defaults->preview, (SummaryPreview{0, false, "m1", "a", 1, 0, "s", "c"}));
  auto read = parse_persisted_preview(with(R"(,"references":[)" + body + "," + bytes(32, "255") + "]"));
  ASSERT_TRUE(read && read->references);
  // Checking the first and last elements shows that the bytes keep their order and that 255 is
  // stored without change.
  EXPECT_EQ(read->references->evidence[31], 255);
  EXPECT_EQ(read->references->evidence[0], 7);
  EXPECT_EQ(read->references->body, (std::vector<summary::Piece>{summary::LiteralPiece{"Hi"}}));
}

// A preview with its body follows the current names while the transcript is the one it was
// made from, and is interrupted once the transcript changed.
class RenderedPreviewTest : public summary::testing::CitationMeetingTest {
 public:
  // Stores a preview made at speaker revision 3 in a meeting whose names are at revision 4. The
  // body's evidence is taken from the current lines, so it may be rendered again.
  std::optional<SummaryPreview> stored_with_body() {
    SummaryPreview preview{3, false, "m1", "a1", 1000, 900, "complete", "Speaker 1 agreed."};
    // The body keeps the speaker as a reference instead of text. The stored content says "Speaker
    // 1 agreed.", so a result with the real name can only come from rendering this body.
    summary::PreviewSource source{{summary::SpeakerPiece{summary::testing::kCitedLee, 1, std::nullopt},
                                   summary::LiteralPiece{" agreed."}},
                                  summary::transcript_evidence_digest(m_lines)};
    write(data("m1") / "summary_preview.json", serialize_persisted_preview(preview, source));
    return load_summary_preview(root(), "m1", nullptr);
  }
};

TEST_F(RenderedPreviewTest, FollowsTheNamesUntilTheTranscriptChanges) {
  auto read = stored_with_body();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->content, "A\\. Lee agreed.");  // names are escaped for Markdown
  // Rendering again also moves the preview from revision 3 to the meeting's 4, which is why it is
  // not marked stale.
  EXPECT_EQ(read->speaker_revision, 4u);
  EXPECT_FALSE(read->speaker_names_stale);
  EXPECT_EQ(read->state, "interrupted");  // no attempt of this process is running

  // The digest is taken before the line is changed, so it describes the transcript that the
  // preview was made from and no longer matches the stored one.
  const auto evidence = summary::transcript_evidence_digest(m_lines);
  m_lines[0].text = "We agreed on another plan.";
  write_realtime_transcript("m1", m_lines);
  SummaryPreview preview{3, false, "m1", "a1", 1000, 900, "complete", "Speaker 1 agreed."};
  write(data("m1") / "summary_preview.json",
        serialize_persisted_preview(preview, summary::PreviewSource{{summary::LiteralPiece{"x"}}, evidence}));
  // With the attempt active, the "interrupted" expected below cannot come from a missing attempt;
  // it has to come from the changed transcript.
  add_active_summary_attempt("a1");
  read = load_summary_preview(root(), "m1", nullptr);
  remove_active_summary_attempt("a1");
  ASSERT_TRUE(read);
  // The body would render as "x". Getting the stored content and the old revision 3 back shows
  // that a body with outdated evidence is not used.
  EXPECT_EQ(read->content, "Speaker 1 agreed.");
  EXPECT_EQ(read->speaker_revision, 3u);
  EXPECT_TRUE(read->speaker_names_stale);
  EXPECT_EQ(read->state, "interrupted");
}

}  // namespace preview_test
}  // namespace quorvil::speakers
