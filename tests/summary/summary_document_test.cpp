// The summary document: its reading rules, its written form, and the loader that hands a
// document out only while the published files are what its last publication wrote.
#include "summary/summary_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "support/meeting_fixture.h"
#include "summary/reference_tags.h"
#include "summary/summary_document_loader.h"
#include "support/log_capture.h"

namespace quorvil::summary {
namespace {

namespace fs = std::filesystem;
// The tests look for this exact text in the captured log, so it has to change together with the
// loader's message.
constexpr std::string_view kWarning = "Summary reference metadata is invalid; preserving materialized prose";

// Builds an array of zeros that ends in the given number: a count of 2 with last 7 gives [0,7].
// The defaults give the 32 entries of the sample document, so a test can find that array in the
// written text.
std::string evidence_json(std::size_t count = 32, int last = 7) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(i + 1 == count ? last : 0);
  return out + "]";
}

// Fills each kind of piece and both states of the optional members, so that a reader or writer
// that drops one of them shows up in the comparison.
Document sample_document() {
  Document document;
  document.revision = 3;
  document.source_evidence[31] = 7;
  document.source_speaker_revision = 2;
  ParticipantList list;
  list.attendees = {"Ana"};
  list.identities = {SpeakerIdentity{"a1", "speaker_1"}};
  // A cleaned label without a name is a value of its own and is written as null, not left out.
  list.cleaned_labels = {{"Ana (Guest)", "Ana"}, {"Room", std::nullopt}};
  document.body = {LiteralPiece{"## Participants\n"}, ParticipantsPiece{list}, LiteralPiece{"\nHi "},
                   SpeakerPiece{SpeakerIdentity{"a1", "speaker_1"}, 2, std::nullopt}, LiteralPiece{"."}};
  MeetingNote note{"n1", "m1", "Note text", false, "2026-03-01T10:00:00Z", "2026-03-01T10:00:00Z"};
  document.notes = {BoundNote{note, {LiteralPiece{"Note text"}}}};
  // The first citation belongs to no note and the second to note n1. Their speaker and passages
  // members also differ from the plain case: one carries the fallback "Bo", the other an empty
  // passages list.
  document.citations = {
      BoundCitation{std::nullopt, SummaryCitationItem{"Hi Bo.", {"l1"}, {"hi"}, false, std::nullopt},
                    {LiteralPiece{"Hi "}, SpeakerPiece{SpeakerIdentity{"a1", "speaker_1"}, 2, "Bo"}, LiteralPiece{"."}}},
      BoundCitation{"n1", SummaryCitationItem{"Do it", {}, {}, true, std::vector<CitationPassage>{}},
                    {LiteralPiece{"Do it"}}}};
  // This text also becomes summary.md in the loader tests, and the loader compares the two
  // exactly.
  document.projected = "## Participants\nAna\n\nHi Bo.";
  return document;
}

TEST(SummaryDocumentJsonTest, WrittenFormReadsBackUnchanged) {
  const Document document = sample_document();
  auto text = serialize_summary_document(document);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_TRUE(text->starts_with(R"({"version":1,"revision":3,"sourceEvidence":[0,0,)")) << *text;
  // The speaker in the body has no fallback, and the member is left out entirely. An absent note
  // id, in contrast, is written as null, as the check further down shows.
  EXPECT_NE(text->find(R"({"kind":"speaker","identity":{"attemptId":"a1","providerSpeakerId":"speaker_1"},"number":2},)"),
            std::string::npos)
      << *text;
  // The raw string needs its own delimiter because the label "Ana (Guest)" contains a closing
  // parenthesis followed by a quote, which would end a plain one early.
  EXPECT_NE(text->find(R"js("cleanedLabels":{"Ana (Guest)":"Ana","Room":null})js"), std::string::npos) << *text;
  EXPECT_NE(text->find(R"({"noteId":null,"citation":{"bulletText":"Hi Bo.")"), std::string::npos) << *text;
  auto read = parse_summary_document(*text);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, document);
}

TEST(SummaryDocumentJsonTest, PiecesEmbedTheCompactIdentityAndListBytes) {
  Document document;
  // The quote, control character, slash, non-ASCII letter and tab each test the escaping. If the
  // document writer escaped any of them differently from the separate identity writer, the
  // embedded bytes would no longer match.
  const SpeakerIdentity identity{"att\"1\x01", "spk/\u00e9\t"};
  ParticipantList list;
  list.attendees = {"A\\b"};
  list.identities = {identity};
  list.cleaned_labels = {{"x\n", std::nullopt}};
  document.body = {SpeakerPiece{identity, 1, std::nullopt}, ParticipantsPiece{list}};
  const std::string text = serialize_summary_document(document).value();
  // Both functions write into a string handed to them, so the strings start out empty and hold
  // just the bytes to look for.
  std::string identity_bytes, list_bytes;
  serialize_speaker_identity(identity, identity_bytes);
  serialize_participant_list(list, list_bytes);
  EXPECT_NE(text.find(R"({"kind":"speaker","identity":)" + identity_bytes + R"(,"number":1})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"kind":"participants","list":)" + list_bytes + "}"), std::string::npos) << text;
}

TEST(SummaryDocumentJsonTest, PieceAndListRules) {
  // Everything around the pieces is valid, so whether the text is read depends on the pieces
  // alone.
  auto body_of = [](const std::string& pieces) {
    return R"({"version":1,"revision":1,"sourceEvidence":)" + evidence_json() +
           R"(,"sourceSpeakerRevision":0,"body":)" + pieces + R"(,"notes":[],"citations":[],"projected":""})";
  };
  const std::string identity = R"({"attemptId":"a","providerSpeakerId":"p"})";
  // Read normally.
  for (const std::string& pieces : std::vector<std::string>{
           R"([{"text":"x","kind":"literal"}])",
           R"([{"kind":"speaker","identity":)" + identity + R"(,"number":18446744073709551615,"fallback":null}])",
           R"([{"kind":"participants","list":{"attendees":[],"identities":[)" + identity + "," + identity + "]}}]",
       }) {
    // The kind may come after the other members, a number may use the full unsigned 64-bit range,
    // a fallback may be null, and a participant list may lack cleanedLabels or name an identity
    // twice.
    EXPECT_TRUE(parse_summary_document(body_of(pieces))) << pieces;
  }
  // Refused.
  for (const std::string& pieces : std::vector<std::string>{
           R"([{"kind":"text","text":"x"}])",
           R"([{"text":"x"}])",
           R"([{"kind":"literal","kind":"literal","text":"x"}])",
           R"([{"kind":"literal","text":"x","number":1}])",
           R"([{"kind":"speaker","identity":)" + identity + R"(,"number":-1}])",
           R"([{"kind":"speaker","identity":)" + identity + R"(,"number":1.0}])",
           R"([{"kind":"speaker","identity":)" + identity + R"(,"number":1,"fallback":5}])",
           R"([{"kind":"speaker","identity":{"attemptId":"a","providerSpeakerId":"p","x":1},"number":1}])",
           R"([{"kind":"participants","list":{"attendees":[]}}])",
           R"([{"kind":"participants","list":{"attendees":[],"identities":[],"extra":1}}])",
       }) {
    // Pieces are stricter than the citations file: an unknown member is refused, even one that
    // another kind allows, such as number in a literal. Repeated or missing members, negative
    // numbers and 1.0 are refused as well.
    EXPECT_FALSE(parse_summary_document(body_of(pieces))) << pieces;
  }
  // The identities arrive as b/1, a/2, b/1. They come out as a/2, b/1, sorted and without the
  // repetition, so the written list does not depend on the order or number of mentions in the
  // input.
  auto read = parse_summary_document(
      body_of(R"([{"kind":"participants","list":{"attendees":[],"identities":[{"attemptId":"b","providerSpeakerId":"1"},)"
              R"({"attemptId":"a","providerSpeakerId":"2"},{"attemptId":"b","providerSpeakerId":"1"}]}},)"
              R"({"kind":"speaker","identity":{"attemptId":"a","providerSpeakerId":"p"},"number":1,"fallback":null}])"));
  ASSERT_TRUE(read) << read.error().message;
  const auto text = serialize_summary_document(*read).value();
  EXPECT_NE(text.find(R"("identities":[{"attemptId":"a","providerSpeakerId":"2"},{"attemptId":"b","providerSpeakerId":"1"}]})"),
            std::string::npos)
      << text;
  // The null fallback is read as absent and then left out, so the piece ends right after its
  // number.
  EXPECT_NE(text.find(R"("number":1}])"), std::string::npos) << text;
}

class SummaryDocumentLoaderTest : public sessions::MeetingStoreTest {
 public:
  // Each test starts from a complete set of matching files and then breaks the one thing it is
  // about.
  SummaryDocumentLoaderTest() {
    make_meeting("m1", storage::SessionState::Ready);
    publish(sample_document());
  }

  // Writes the four files directly and derives three of them from the document, so they agree by
  // construction. Notes are indented and citations compact. A test that changes one file
  // afterwards creates a mismatch with the document.
  void publish(const Document& document) {
    write(data("m1") / "summary_document.json", serialize_summary_document(document).value());
    write(folder("m1") / "summary.md", document.projected);
    write(data("m1") / "notes.json", expected_notes_file(document).dump(2));
    write(data("m1") / "summary_citations.json", expected_citations_file(document).dump());
  }

  // Maps each regular file under the meeting folder to its bytes. Comparing two snapshots reveals
  // changed content as well as added or removed files.
  std::map<fs::path, std::string> snapshot() const {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder("m1"))) {
      if (entry.is_regular_file()) files[entry.path()] = read(entry.path());
    }
    return files;
  }
};

TEST_F(SummaryDocumentLoaderTest, PublishedFilesThatStillMatchGiveTheDocument) {
  // The capture has to exist before the load, or a warning logged during it would be missed.
  quorvil::testing::LogCapture log;
  auto loaded = load_summary_document(root(), "m1");
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_TRUE(*loaded);
  EXPECT_EQ(**loaded, sample_document());
  // Other member order and indentation still match.
  write(data("m1") / "notes.json", R"({"notes":[{"updatedAt":"2026-03-01T10:00:00Z","id":"n1","sessionId":"m1",)"
                                   R"("content":"Note text","isEdited":false,"createdAt":"2026-03-01T10:00:00Z"}],)"
                                   "\n   \"summary\": \"## Participants\\nAna\\n\\nHi Bo.\"}");
  EXPECT_TRUE(load_summary_document(root(), "m1").value());
  EXPECT_FALSE(log.contains(kWarning));
}

TEST_F(SummaryDocumentLoaderTest, EveryFailureRow) {
  const auto document = data("m1") / "summary_document.json";
  // Both texts are read once from the files the constructor published, and the cases build their
  // altered versions from these copies.
  const std::string good = read(document);
  const std::string notes = read(data("m1") / "notes.json");
  struct Case {
    std::string name;
    std::function<void()> change;
    bool warned;
  };
  // Returns the change as a function to be run later. It captures by copy because from and to are
  // gone by the time the case runs. Only the first occurrence is replaced, and the assertion
  // reports a search text that is no longer in the document.
  auto replace_in_document = [&](std::string from, std::string to) {
    return [=, this] {
      std::string text = good;
      const auto at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      write(document, text.replace(at, from.size(), to));
    };
  };
  // The warning flag separates two groups. A document that exists but cannot be read as one is
  // logged, while an absent document or a published file that differs from it stays silent. The
  // evidence cases change the start of the array: "[0,0," shortened to "[0," leaves 31 entries,
  // lengthened to "[0,0,0," gives 33, and 256 exceeds a byte.
  const Case cases[] = {
      {"no document", [&] { fs::remove(document); }, false},
      {"only white space", [&] { write(document, " \n\t"); }, true},
      {"empty file", [&] { write(document, ""); }, true},
      {"not UTF-8", [&] { write(document, "\xff\xfe"); }, true},
      {"trailing content", [&] { write(document, good + "x"); }, true},
      {"unknown top-level member", replace_in_document(R"({"version":1,)", R"({"version":1,"schemaVersion":1,)"), true},
      {"version 2", replace_in_document(R"("version":1)", R"("version":2)"), true},
      {"version 1.0", replace_in_document(R"("version":1)", R"("version":1.0)"), true},
      {"31 evidence bytes", replace_in_document("[0,0,", "[0,"), true},
      {"33 evidence bytes", replace_in_document("[0,0,", "[0,0,0,"), true},
      {"evidence byte 256", replace_in_document("[0,0,", "[256,0,"), true},
      {"evidence as hex", replace_in_document(evidence_json(), "\"" + std::string(64, 'a') + "\""), true},
      {"repeated member", replace_in_document(R"("revision":3,)", R"("revision":3,"revision":3,)"), true},
      {"missing member", replace_in_document(R"("revision":3,)", ""), true},
      {"no summary.md", [&] { fs::remove(folder("m1") / "summary.md"); }, false},
      {"summary.md with a line break more", [&] { write(folder("m1") / "summary.md", sample_document().projected + "\n"); }, false},
      {"notes.json missing", [&] { fs::remove(data("m1") / "notes.json"); }, false},
      {"notes.json not JSON", [&] { write(data("m1") / "notes.json", "{"); }, false},
      {"notes.json with a third member",
       [&] { write(data("m1") / "notes.json", notes.substr(0, notes.rfind('}')) + R"(,"x":1})"); }, false},
      {"note with an extra member in notes.json",
       [&] { write(data("m1") / "notes.json", std::string(notes).replace(notes.find("\"id\""), 0, "\"extra\": 1, ")); },
       false},
      {"citations missing", [&] { fs::remove(data("m1") / "summary_citations.json"); }, false},
      {"citations spelling out actionItem false",
       [&] {
         // The file is read when the case runs, after the fresh publication. A spelled-out false
         // means the same to the citations reader as an absent member, yet the loader treats it as
         // a change, because its comparison covers the written members.
         std::string text = read(data("m1") / "summary_citations.json");
         const std::string quotes = R"("quotes":["hi"])";
         write(data("m1") / "summary_citations.json", text.replace(text.find(quotes), quotes.size(), quotes + R"(,"actionItem":false)"));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: publishing undoes the previous case, the change then breaks one thing,
    // and the snapshot is taken after it so that only the loader's own effect on the files is
    // measured.
    publish(sample_document());
    c.change();
    const auto before = snapshot();
    quorvil::testing::LogCapture log;
    auto loaded = load_summary_document(root(), "m1");
    // In each of these cases the load succeeds and holds no document; a mismatch is not an error
    // to the caller.
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_FALSE(*loaded);
    EXPECT_EQ(log.count(kWarning), c.warned ? 1u : 0u);
    // The loader must leave even broken files as they are and may not repair or delete them.
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(SummaryDocumentLoaderTest, AnExtraMemberInsideADocumentNoteIsIgnored) {
  std::string text = read(data("m1") / "summary_document.json");
  // Replaces just the opening brace of the note, which puts the new member in front of its id.
  // Notes allow such a member, while an unknown one at the top level makes the whole document
  // invalid.
  text.replace(text.find(R"({"id":"n1")"), 1, R"({"pinned":true,)");
  write(data("m1") / "summary_document.json", text);
  auto loaded = load_summary_document(root(), "m1");
  ASSERT_TRUE(loaded && *loaded);
  // The result equals the sample, so the extra member is dropped and not carried along.
  EXPECT_EQ(**loaded, sample_document());
}

TEST_F(SummaryDocumentLoaderTest, UnreadableFilesAreErrors) {
  // Bytes that are not UTF-8 in summary.md are an input error, whereas the same defect in the
  // document file only leads to a warning and no document.
  write(folder("m1") / "summary.md", "\xff");
  auto loaded = load_summary_document(root(), "m1");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), storage::SessionStorageError::Kind::Io);

  fs::remove(data("m1") / "summary_document.json");
  // A directory in the document's place exists but cannot be read as a file, and so it gives an
  // error where an absent document would give none.
  fs::create_directory(data("m1") / "summary_document.json");
  loaded = load_summary_document(root(), "m1");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), storage::SessionStorageError::Kind::Io);
}

}  // namespace
}  // namespace quorvil::summary
