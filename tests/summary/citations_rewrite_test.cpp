// Storing a new citation list for a meeting: written as it is without a summary document,
// bound into the document and published with one.
#include "summary/citations_rewrite.h"

#include <gtest/gtest.h>

#include "summary/citation_meeting.h"
#include "summary/summary_document_loader.h"

namespace quorvil::summary {
namespace {

namespace fs = std::filesystem;
using storage::SessionStorageError;
using testing::CitationMeetingTest;
using testing::kCitedLee;

// Fixture whose rewrite helper passes the current m_names and m_lines on each call, so a test that
// edits m_lines first rewrites against a changed transcript. Meeting "m1" is the default target;
// another id leads to a meeting in a different state.
class CitationsRewriteTest : public CitationMeetingTest {
 public:
  storage::StorageStatus rewrite(const std::vector<SummaryCitationItem>& items, std::string id = "m1") {
    return rewrite_summary_citations_file(root(), id, items, m_names, m_lines);
  }
};

// The marker may be a plain "<" or one of its entities, but the "@" must follow directly: "&LT;@x"
// counts and "&lt; @x" does not. Without a bracket, "@Speaker later" counts even with no colon,
// while a bare "@participants" does not and "@PARTICIPANTS:x" does. An ordinary "me@host" must
// stay allowed, since citation text may hold mail addresses.
TEST(CitationsRewriteMarkerTest, FindsReferenceMarkersInAnyCase) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Ask <@speaker:ab>", true}, {"Ask <@SPEAKER:ab>", true}, {"ask @Speaker later", true},
      {"@PARTICIPANTS:x", true},   {"&LT;@x", true},            {"&#60;@x", true},
      {"&#X3C;@x", true},          {"mail me@host", false},     {"&lt; @x", false},
      {"<speaker>", false},        {"@participants", false},    {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(has_unresolved_reference(text), expected) << text;
}

TEST_F(CitationsRewriteTest, AMeetingWithoutItsRecordIsGoneAndNothingIsWritten) {
  // A missing record is reported as success, so a caller whose meeting has disappeared in the
  // meantime sees no error. The folder must not be created as a side effect either.
  ASSERT_TRUE(rewrite({SummaryCitationItem{"b", {}, {}, false, std::nullopt}}, "gone"));
  EXPECT_FALSE(fs::exists(folder("gone")));

  // A record whose status cannot be read is an error, not a vanished meeting.
  fs::create_directories(folder("loop"));
  // The link points at itself, so following it fails with an error instead of answering "not
  // found". That separates the Io result here from the quiet success above.
  fs::create_symlink(folder("loop") / "session.json", folder("loop") / "session.json");
  auto looped = rewrite({}, "loop");
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind(), SessionStorageError::Kind::Io);
  EXPECT_FALSE(fs::exists(folder("loop") / "data"));
}

TEST_F(CitationsRewriteTest, WithoutADocumentTheItemsAreWrittenAsTheyAre) {
  ASSERT_TRUE(rewrite({}));
  EXPECT_EQ(file("data/summary_citations.json"), "{\n  \"items\": []\n}");

  // The marker stands in a quote here and is accepted, whereas the same kind of text in a bullet
  // is refused in the next test. Only the bullet text may therefore be checked for leftovers.
  const std::vector<SummaryCitationItem> items = {
      SummaryCitationItem{"Ship it", {"l1"}, {"quoted <@speaker:x>"}, true, std::vector<CitationPassage>{}}};
  ASSERT_TRUE(rewrite(items));
  EXPECT_EQ(file("data/summary_citations.json"), summary_citations_indented(items).value());
}

TEST_F(CitationsRewriteTest, WithoutADocumentALeftoverMarkerIsRefused) {
  ASSERT_TRUE(rewrite({}));
  // Taken after a first successful write, so the comparison below also shows that the earlier
  // citation list survives the refusal.
  const auto before = files();
  // The offending item comes second, which proves that the whole list is checked before anything
  // is stored: the valid first item must not reach the disk on its own.
  auto refused = rewrite({SummaryCitationItem{"Fine", {}, {}, false, std::nullopt},
                          SummaryCitationItem{"Ask &#X3C;@them", {}, {}, false, std::nullopt}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Invalid path: Citation snapshot contains unresolved references");
  EXPECT_EQ(files(), before);
}

TEST_F(CitationsRewriteTest, AnUnscopedMeetingNeedsAnAccount) {
  storage::set_active_account_scope(std::nullopt);
  // The record is copied into the unscoped folder so that the meeting does exist there. Without it
  // the call would take the path for a vanished meeting and succeed, and the account check would
  // not be reached.
  const fs::path unscoped = dir() / "sessions" / "__unscoped__" / "m1";
  fs::create_directories(unscoped);
  fs::copy_file(folder("m1") / "session.json", unscoped / "session.json");
  auto refused = rewrite({});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "not signed in: no active account scope");
  EXPECT_FALSE(fs::exists(unscoped / "data"));
}

TEST_F(CitationsRewriteTest, ItemsAreBoundIntoTheDocumentAndPublished) {
  create_document();
  const Document before = load_summary_document(root(), "m1").value().value();
  // Guards the premise of the first item below: reuse depends on the new text equalling the bullet
  // text already bound in the document.
  ASSERT_EQ(before.citations.at(0).citation.bullet_text, "A. Lee agreed on the plan");
  const std::vector<SummaryCitationItem> items = {
      // One existing match and an unchanged transcript: its body and note are reused.
      SummaryCitationItem{"A. Lee agreed on the plan", {"l1"}, {"plan"}, false, std::nullopt},
      // Given twice: ambiguous, so a literal body and no note.
      SummaryCitationItem{"Twice", {"l2"}, {}, false, std::nullopt},
      SummaryCitationItem{"Twice", {"l1"}, {}, false, std::nullopt},
      // New and unambiguous: the document's single note.
      SummaryCitationItem{"Budget set", {}, {}, true, std::nullopt},
      // A speaker tag is parsed afresh.
      SummaryCitationItem{speaker_reference_tag(kCitedLee) + " owns it", {}, {}, false, std::nullopt},
  };
  ASSERT_TRUE(rewrite(items));

  const Document after = load_summary_document(root(), "m1").value().value();
  // Both "Twice" items are kept; duplicates lose their note but are not merged, and the order of
  // the input is preserved.
  ASSERT_EQ(after.citations.size(), 5u);
  const std::string note = after.notes.at(0).note.id;
  EXPECT_EQ(after.citations[0].body, before.citations[0].body);
  EXPECT_EQ(after.citations[0].note_id, before.citations[0].note_id);
  // Only the body and the note are reused. The quotes come from the new item, so a match does not
  // bring old evidence back.
  EXPECT_EQ(after.citations[0].citation.quotes, std::vector<std::string>{"plan"});
  for (int i : {1, 2}) {
    EXPECT_EQ(after.citations[i].body, std::vector<Piece>{LiteralPiece{"Twice"}});
    EXPECT_EQ(after.citations[i].note_id, std::nullopt);
  }
  EXPECT_EQ(after.citations[3].body, std::vector<Piece>{LiteralPiece{"Budget set"}});
  EXPECT_EQ(after.citations[3].note_id, note);
  // Literals and references alternate, beginning and ending with a literal, so a tag at the very
  // start is preceded by an empty one. The bullet text is then rendered from the pieces, which
  // turns the tag into "A. Lee".
  EXPECT_EQ(after.citations[4].body, (std::vector<Piece>{LiteralPiece{""}, SpeakerPiece{kCitedLee, 2, std::nullopt},
                                                         LiteralPiece{" owns it"}}));
  EXPECT_EQ(after.citations[4].citation.bullet_text, "A. Lee owns it");

  // The expected file is built from the bound citations and not from the input items: the last one
  // is published as "A. Lee owns it", without its tag.
  std::vector<SummaryCitationItem> published;
  for (const auto& bound : after.citations) published.push_back(bound.citation);
  EXPECT_EQ(file("data/summary_citations.json"), summary_citations_indented(published).value());
  EXPECT_EQ(file("summary.md"), after.projected);
}

TEST_F(CitationsRewriteTest, AChangedTranscriptReusesNothing) {
  create_document();
  const Document before = load_summary_document(root(), "m1").value().value();
  // Changing the text of a single line is enough to rule out reuse, although the citation text
  // still matches the old one exactly.
  m_lines[1].text = "Jon writes it tomorrow.";
  ASSERT_TRUE(rewrite({SummaryCitationItem{"A. Lee agreed on the plan", {"l1"}, {}, false, std::nullopt}}));
  const Document after = load_summary_document(root(), "m1").value().value();
  ASSERT_EQ(after.citations.size(), 1u);
  EXPECT_NE(before.citations[0].body, after.citations[0].body);
  // The sentence becomes one literal, so the name in it is now plain text. The note is still
  // assigned, because the item is unambiguous and the document has a single note.
  EXPECT_EQ(after.citations[0].body, std::vector<Piece>{LiteralPiece{"A. Lee agreed on the plan"}});
  EXPECT_EQ(after.citations[0].note_id, after.notes.at(0).note.id);
}

TEST_F(CitationsRewriteTest, ATagThatDoesNotParseWritesNothing) {
  create_document();
  const auto before = files();
  // The tag has the right opening but only two characters after the colon. Parsing fails before
  // publication, so neither the document nor the citation list may differ afterwards.
  auto refused = rewrite({SummaryCitationItem{"<@speaker:00> said so", {}, {}, false, std::nullopt}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SessionStorageError::Kind::InvalidPath);
  EXPECT_EQ(files(), before);
}

TEST_F(CitationsRewriteTest, AnEmptyListPublishesADocumentWithoutCitations) {
  create_document();
  // An empty list is a real replacement and not a request to leave things alone: existing
  // citations are removed from the document as well as from the published list.
  ASSERT_TRUE(rewrite({}));
  EXPECT_TRUE(load_summary_document(root(), "m1").value().value().citations.empty());
  EXPECT_EQ(file("data/summary_citations.json"), "{\n  \"items\": []\n}");
}

}  // namespace
}  // namespace quorvil::summary
