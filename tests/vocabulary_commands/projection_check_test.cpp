// The check that a recorded projection still matches the meeting, and the completed summary
// preview a republication carries.
#include "vocabulary_commands/projection_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/sha256.h"
#include "speakers/summary_preview.h"
#include "support/meeting_fixture.h"
#include "vocabulary_commands/preview_completion.h"

namespace quorvil::vocabulary_commands {
namespace {

using meeting_vocabulary::VocabularyProjectionUndo;

// Compares a recorded projection with the meeting it was recorded for, and completes a stored
// summary preview. The fixture writes a summary and a to-do list, and state() and projection()
// describe exactly those files, so the two agree until a test changes one of them. A mismatch has
// to come back as the stale-correction error, while other errors keep their own kind.
class ProjectionCurrencyTest : public sessions::MeetingStoreTest {
 protected:
  ProjectionCurrencyTest() {
    make_meeting("m1", storage::SessionState::Completed);
    write(folder("m1") / "summary.md", "# Summary\n");
    write(data("m1") / "todos.json", "[]");
  }
  // The raw transcript is represented by the digest of an empty list; no transcript file is
  // written for it.
  static TranscriptState state(std::uint8_t source = 1) { return {4, source, core::sha256_hex("[]")}; }
  // The digests are those of the contents the constructor writes, so a change to either side must
  // be made to both. Paths are relative to the meeting's folder.
  static VocabularyProjectionUndo projection() {
    return {core::sha256_hex("[]"), 1, 4, {{"summary.md", "old", core::sha256_hex("# Summary\n")},
                                           {"data/todos.json", std::nullopt, core::sha256_hex("[]")}}};
  }
  storage::StorageStatus check(const TranscriptState& s, const VocabularyProjectionUndo& p) const {
    return check_projection_current(root(), "m1", s, p);
  }
};

TEST_F(ProjectionCurrencyTest, PassesOnlyWhileTheTranscriptAndEveryRecordedFileAreAsRecorded) {
  struct Case {
    const char* name;
    // Changes fresh copies of the matching pair, so one case does not affect the next.
    std::function<void(TranscriptState&, VocabularyProjectionUndo&)> change;
    bool current;
  };
  // The returned function keeps its own copy of the path, because it runs after this call's
  // parameter is gone.
  auto path = [](std::string p) { return [p](TranscriptState&, VocabularyProjectionUndo& u) { u.files[0].path = p; }; };
  // A projection with no source counts as source 1: it passes against 1 and fails against 0 and 2.
  // Digests are compared exactly, so capitals fail. A path has to be in its plain form:
  // "data/../summary.md" names the same file and is still refused. Contents are compared as bytes,
  // so "[ ]" does not stand for "[]", although both are empty lists.
  const Case cases[] = {
      {"as recorded", [](auto&, auto&) {}, true},
      {"no files", [](auto&, auto& u) { u.files.clear(); }, true},
      {"source absent against 1", [](auto&, auto& u) { u.transcript_source.reset(); }, true},
      {"source absent against 0", [](auto& s, auto& u) { u.transcript_source.reset(); s.transcript_source = 0; }, false},
      {"source absent against 2", [](auto& s, auto& u) { u.transcript_source.reset(); s.transcript_source = 2; }, false},
      {"other source", [](auto& s, auto&) { s.transcript_source = 2; }, false},
      {"speaker names changed", [](auto& s, auto&) { s.speaker_revision = 5; }, false},
      {"transcript changed", [](auto& s, auto&) { s.raw_transcript = core::sha256_hex("[{}]"); }, false},
      {"digest in capitals", [](auto&, auto& u) {
         // toupper needs a value in the range of unsigned char, hence the cast before it.
         for (auto& c : u.raw_transcript) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       }, false},
      {"leading dot slash", path("./summary.md"), false},
      {"leading slash", path("/summary.md"), false},
      {"through a parent", path("data/../summary.md"), false},
      {"doubled slash", path("data//todos.json"), false},
      {"backslash", path("data\\todos.json"), false},
      {"not projectable", path("session.json"), false},
      {"expected of other content", [](auto&, auto& u) { u.files[1].expected = core::sha256_hex("[ ]"); }, false},
  };
  for (const auto& c : cases) {
    auto s = state();
    auto p = projection();
    c.change(s, p);
    auto result = check(s, p);
    EXPECT_EQ(result.has_value(), c.current) << c.name;
    if (!result) {
      EXPECT_EQ(result.error().detail(), kStaleCorrection) << c.name;
    }
  }
}

TEST_F(ProjectionCurrencyTest, AFileChangedOrDeletedSinceFailsAndAnUnrecordedOneDoesNot) {
  write(folder("m1") / "todos.md", "touched");
  EXPECT_TRUE(check(state(), projection()));
  write(folder("m1") / "summary.md", "# Summary!\n");
  EXPECT_FALSE(check(state(), projection()));
  // The recorded text is put back, so the failure below can come from the missing to-do list
  // alone.
  write(folder("m1") / "summary.md", "# Summary\n");
  std::filesystem::remove(data("m1") / "todos.json");
  auto deleted = check(state(), projection());
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().detail(), kStaleCorrection);
}

TEST_F(ProjectionCurrencyTest, WithNobodySignedInTheRootsErrorIsPassedOn) {
  // With no account the check cannot reach the meeting. That has to show as not signed in, not as
  // a stale correction.
  storage::set_active_account_scope(std::nullopt);
  auto result = check(state(), projection());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), storage::SessionStorageError::Kind::NotSignedIn);
}

// The keys stand in a fixed order, and the completed text is compared as a whole, so reordering or
// dropping a field would fail the test.
constexpr std::string_view kPreview =
    R"({"speakerRevision":3,"speakerNamesStale":true,"sessionId":"m1","attemptId":"a7","startedAtMs":11,)"
    R"("recordingStoppedAtMs":12,"state":"refining","content":"Draft","references":null})";

TEST_F(ProjectionCurrencyTest, ThePreviewIsCompletedEmptiedAndKeepsItsOtherFields) {
  // No stored preview is a success that holds nothing, not an error.
  EXPECT_EQ(*complete_summary_preview(root(), "m1"), std::nullopt);

  struct Case {
    const char* name;
    std::string stored;
    std::string completed;
  };
  // Differs from the stored preview in two fields: the state becomes "complete" and the content is
  // emptied. The null references and the stale flag stay.
  const std::string done =
      R"({"speakerRevision":3,"speakerNamesStale":true,"sessionId":"m1","attemptId":"a7","startedAtMs":11,)"
      R"("recordingStoppedAtMs":12,"state":"complete","content":"","references":null})";
  std::string complete_already = done;
  const Case cases[] = {
      {"refining", std::string(kPreview), done},
      {"already complete", complete_already, done},
  };
  for (const auto& c : cases) {
    write(data("m1") / "summary_preview.json", c.stored);
    auto completed = complete_summary_preview(root(), "m1");
    ASSERT_TRUE(completed) << c.name;
    // The first check is for an error, this one for a preview being there at all; both are needed
    // before the double dereference below.
    ASSERT_TRUE(*completed) << c.name;
    EXPECT_EQ(**completed, c.completed) << c.name;
    // The completed text is returned and the stored file stays as it was; the function does not
    // write it.
    EXPECT_EQ(read(data("m1") / "summary_preview.json"), c.stored) << c.name;
  }
  // JSON cut off in the middle is reported as an error, not treated as if there were no preview.
  write(data("m1") / "summary_preview.json", "{\"state\":");
  auto broken = complete_summary_preview(root(), "m1");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), storage::SessionStorageError::Kind::Json);
}

}  // namespace
}  // namespace quorvil::vocabulary_commands
