// A produced summary becoming the meeting's summary document, published as six files that
// agree with each other, and published again with the speaker names of the moment.
#include "summary/summary_publication.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "storage/file_system_seam.h"
#include "storage/speaker_names.h"
#include "summary/reference_tags.h"
#include "summary/summary_document_loader.h"
#include "summary/summary_rendering.h"
#include "summary/transcript_evidence.h"
#include "support/meeting_fixture.h"

namespace quorvil::summary {
namespace {

namespace fs = std::filesystem;
using storage::SessionStorageError;
using storage::TranscriptLine;

// Each test starts from one meeting with two transcript lines, one named speaker and one
// correction, and publishes a summary whose text refers to speakers by tag. Creation turns tagged
// Markdown and citations into a document and five companion files; publishing again renders a
// loaded document with other names. The tests then read the files back from disk and compare them
// with exact text or with the document held before. Names and lines are passed in as arguments,
// while the corrections come from the meeting's data folder, so a test changes the first in memory
// and the second by writing a file.
const SpeakerIdentity kPublishedLee{"a1", "speaker_1"};
const SpeakerIdentity kPublishedBo{"a1", "speaker_2"};

// Lets renames through until the `fail_at`-th one, which fails with EIO.
class RenameRefusedAt : public storage::FileSystemSeam {
 public:
  // Counting starts at 1: with 3, the first two renames go through and the third fails.
  explicit RenameRefusedAt(int fail_at) : m_fail_at(fail_at) {}
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // Only one call fails, because the count moves on past `fail_at`; renames made afterwards,
    // such as those that put old files back, go through. The count is not reset, so an object
    // serves one publication.
    if (++m_calls == m_fail_at) return std::make_error_code(std::errc::io_error);
    return FileSystemSeam::rename(from, to);
  }

 private:
  int m_fail_at;
  int m_calls = 0;
};

// The search goes on after the inserted value, so a value that contains the placeholder is not
// expanded again. The placeholder must not be empty: an empty one is found at every position and
// the loop would not end.
std::string replaced(std::string text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

class SummaryPublicationTest : public sessions::MeetingStoreTest {
 public:
  // Only the first speaker gets a name. The second has none, so the tests can tell a tag's
  // fallback from an assigned name.
  SummaryPublicationTest() {
    make_meeting("m1", storage::SessionState::Ready);
    m_names.revision = 4;
    m_names.assignments = {storage::SpeakerAssignment{kPublishedLee, storage::DecisionKind::Manual, "A. Lee", std::nullopt}};
    // Creation is handed the names directly; this copy on disk serves the code that takes only the
    // root and the meeting id, such as record_summary_speaker_revision.
    write(data("m1") / "speaker_names.json", storage::serialize_speaker_names(m_names));
    // This is why the expected texts say John where the Markdown and the citations say Jon.
    write(data("m1") / "user_correction_notes.json", R"([{"original":"Jon","corrected":"John","reason":"r"}])");
    m_lines = {spoken("l1", kPublishedLee, 0, 30000, "We agreed on the plan."),
               spoken("l2", kPublishedBo, 30000, 40000, "Jon writes it.")};
  }

  static TranscriptLine spoken(std::string id, SpeakerIdentity identity, std::uint64_t start, std::uint64_t end,
                               std::string text) {
    TranscriptLine out = line(std::move(id), std::move(text));
    out.timestamp = start;
    out.end_timestamp = end;
    out.speaker_identity = std::move(identity);
    return out;
  }

  // The second speaker's tag carries the fallback "Bo", put in just before the tag's closing
  // character. In the rendered text that fallback appears in the sentence but not in the
  // participants line, which leaves out a speaker without an assigned name.
  static std::string markdown() {
    ParticipantList list;
    list.attendees = {"Jon"};
    list.identities = {kPublishedLee, kPublishedBo};
    std::string bo = speaker_reference_tag(kPublishedBo);
    bo.insert(bo.size() - 1, "|Bo");
    return "## Participants\n" + participants_reference_tag(list) + "\n\n## Decisions\n- " +
           speaker_reference_tag(kPublishedLee) + " and " + bo + " agreed; Jon writes it.\n";
  }

  // The two items differ in what may be left out: the first has no passage list at all, the second
  // an empty one, and the expected JSON keeps them apart.
  static std::vector<SummaryCitationItem> citations() {
    return {
        SummaryCitationItem{
            speaker_reference_tag(kPublishedLee) + " agreed on **the plan**", {"l1"}, {"agreed"}, false, std::nullopt},
        SummaryCitationItem{"Jon writes it", {"l2"}, {}, true, std::vector<CitationPassage>{}}};
  }

  storage::StorageStatus create() {
    return create_summary_document(root(), "m1", markdown(), citations(), m_names, m_lines);
  }

  std::string file(const std::string& relative) const { return read(folder("m1") / relative); }

  // If stat fails, the zeroed struct gives 0, which does not match the 0600 that the caller
  // expects. The mask keeps the permission bits with the set-id and sticky bits and drops the file
  // type.
  static mode_t bits(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
  }

  // Looks through the whole meeting folder, so a leftover beside summary.md is found as well as
  // one in the data folder.
  std::vector<std::string> temporary_files() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder("m1"))) {
      if (entry.path().filename().string().starts_with(".tmp")) found.push_back(entry.path().string());
    }
    return found;
  }

  // Tests change these between two publications. A change here does not reach speaker_names.json
  // until a test writes that file again.
  storage::SpeakerNames m_names;
  std::vector<TranscriptLine> m_lines;
};

// The order must match that of the expected texts in the first test, which pairs the two lists by
// index.
constexpr std::string_view kSixFiles[] = {"summary.md",
                                          "data/notes.json",
                                          "data/summary_citations.json",
                                          "data/summary_speaker_revision.json",
                                          "data/summary_document.json",
                                          "data/summary_transcript_evidence.json"};

TEST_F(SummaryPublicationTest, CreationPublishesSixFilesByteForByte) {
  ASSERT_TRUE(create());
  // The summary as a JSON string, and as summary.md holds it.
  const std::string summary =
      R"(## Participants\nA\\. Lee, John\n\n## Decisions\n- A\\. Lee and Bo agreed; John writes it.\n)";
  // This literal looks the same as the raw one above but is one escape level lower: here the name
  // is written with one backslash before its dot and the line breaks are real, while the raw one
  // holds the JSON form with two backslashes.
  const std::string summary_md =
      "## Participants\nA\\. Lee, John\n\n## Decisions\n- A\\. Lee and Bo agreed; John writes it.\n";
  const std::string evidence = transcript_evidence_text(transcript_evidence_digest(m_lines));
  const auto document = parse_summary_document(file("data/summary_document.json")).value();
  // The creation time can't be known beforehand, so it is read from the document and put in place
  // of {T} in the expected texts. Both times of the note must be equal for one stamp to do.
  const std::string stamp = document.notes.at(0).note.created_at;
  EXPECT_EQ(document.notes.at(0).note.updated_at, stamp);
  EXPECT_TRUE(stamp.ends_with("+00:00")) << stamp;

  // The notes file has the note's keys in alphabetical order, while the document below starts the
  // same note with id and sessionId; the two texts can't share one string.
  const std::string note = R"({"content":")" + summary +
                           R"(","createdAt":"{T}","id":"note-m1","isEdited":false,)"
                           R"("sessionId":"m1","updatedAt":"{T}"})";
  const std::string lee = R"({"attemptId":"a1","providerSpeakerId":"speaker_1"})";
  const std::string bo = R"({"attemptId":"a1","providerSpeakerId":"speaker_2"})";
  // The correction has reached the literal piece, which says John, but the participants list still
  // says Jon and is corrected only when rendered. The stored number is one above the provider's:
  // speaker_1 gives 2 and speaker_2 gives 3.
  const std::string body =
      R"([{"kind":"literal","text":"## Participants\n"},{"kind":"participants","list":{"attendees":["Jon"],"identities":[)" +
      lee + "," + bo + R"(]}},{"kind":"literal","text":"\n\n## Decisions\n- "},{"kind":"speaker","identity":)" + lee +
      R"(,"number":2},{"kind":"literal","text":" and "},{"kind":"speaker","identity":)" + bo +
      R"(,"number":3,"fallback":"Bo"},{"kind":"literal","text":" agreed; John writes it.\n"}])";
  // Bullet texts are plain: the bold marks are gone and the dot in "A. Lee" has no backslash. The
  // first item shows that a false actionItem and an absent passage list are left out.
  const std::string items =
      R"([{"bulletText":"A. Lee agreed on the plan","lineIds":["l1"],"quotes":["agreed"]},)"
      R"({"bulletText":"John writes it","lineIds":["l2"],"quotes":[],"actionItem":true,"passages":[]}])";
  // The note repeats the pieces of the document's body. The first citation's body opens with an
  // empty literal because its text starts with a tag, and it keeps the bold marks that its
  // bulletText has lost.
  const std::string expected[] = {
      summary_md,
      R"({"notes":[)" + note + R"(],"summary":")" + summary + R"("})",
      R"({"items":)" + items + "}",
      "4",
      R"({"version":1,"revision":1,"sourceEvidence":)" + evidence + R"(,"sourceSpeakerRevision":4,"body":)" + body +
          R"(,"notes":[{"note":{"id":"note-m1","sessionId":"m1","content":")" + summary +
          R"(","isEdited":false,"createdAt":"{T}","updatedAt":"{T}"},"body":)" + body +
          R"(}],"citations":[{"noteId":"note-m1","citation":{"bulletText":"A. Lee agreed on the plan","lineIds":["l1"],)"
          R"("quotes":["agreed"]},"body":[{"kind":"literal","text":""},{"kind":"speaker","identity":)" +
          lee +
          R"(,"number":2},{"kind":"literal","text":" agreed on **the plan**"}]},{"noteId":"note-m1","citation":)"
          R"({"bulletText":"John writes it","lineIds":["l2"],"quotes":[],"actionItem":true,"passages":[]},)"
          R"("body":[{"kind":"literal","text":"John writes it"}]}],"projected":")" +
          summary + R"("})",
      evidence,
  };
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(kSixFiles[i]);
    EXPECT_EQ(file(std::string(kSixFiles[i])), replaced(expected[i], "{T}", stamp));
    EXPECT_EQ(bits(folder("m1") / kSixFiles[i]), 0600u);
  }
  auto loaded = load_summary_document(root(), "m1");
  // The outer check is for a load without error, the inner one for a document being present.
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, document);
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(SummaryPublicationTest, RevisionCountsOnUntilTheFilesNoLongerMatch) {
  // Reads the file anew at each call, so every check sees what the latest creation wrote.
  auto revision = [this] { return parse_summary_document(file("data/summary_document.json")).value().revision; };
  ASSERT_TRUE(create());
  EXPECT_EQ(revision(), 1u);
  ASSERT_TRUE(create());
  EXPECT_EQ(revision(), 2u);
  // The edited summary.md no longer agrees with the stored document, so the next creation starts
  // again at 1 instead of going on to 3.
  write(folder("m1") / "summary.md", "Edited by hand");
  ASSERT_TRUE(create());
  EXPECT_EQ(revision(), 1u);
}

TEST_F(SummaryPublicationTest, ANewSpeakerNameRendersEverywhereWhileTheTagsStay) {
  ASSERT_TRUE(create());
  const Document before = load_summary_document(root(), "m1").value().value();
  m_names.revision = 5;
  // The second speaker now has an assigned name, which takes the place of the fallback "Bo" and
  // brings that speaker into the participants line.
  m_names.assignments.push_back(storage::SpeakerAssignment{kPublishedBo, storage::DecisionKind::Manual, "Bo Chen", std::nullopt});
  m_names.assignments[0].name = "Ann Lee";
  auto published = publish_summary_document(root(), "m1", before, m_names, m_lines, transcript_evidence_digest(m_lines));
  ASSERT_TRUE(published) << published.error().message();

  const std::string summary =
      "## Participants\nAnn Lee, Bo Chen, John\n\n## Decisions\n- Ann Lee and Bo Chen agreed; John writes it.\n";
  EXPECT_EQ(published->summary, summary);
  EXPECT_EQ(file("summary.md"), summary);
  const Document after = load_summary_document(root(), "m1").value().value();
  EXPECT_EQ(after.projected, summary);
  EXPECT_EQ(after.notes.at(0).note.content, summary);
  EXPECT_EQ(after.citations.at(0).citation.bullet_text, "Ann Lee agreed on the plan");
  // The pieces hold identities rather than rendered names, which is what lets a later publication
  // render them again with other names.
  EXPECT_EQ(after.body, before.body);
  EXPECT_EQ(after.citations.at(0).body, before.citations.at(0).body);
  EXPECT_EQ(after.source_speaker_revision, 5u);
  EXPECT_EQ(file("data/summary_speaker_revision.json"), "5");
  // A new rendering is not a new summary: only creation moves this number on, while the speaker
  // revision goes from 4 to 5.
  EXPECT_EQ(after.revision, before.revision);
}

TEST_F(SummaryPublicationTest, AfterATranscriptChangeTheDocumentKeepsItsRevisionAndEvidence) {
  ASSERT_TRUE(create());
  const Document before = load_summary_document(root(), "m1").value().value();
  const std::string evidence = file("data/summary_transcript_evidence.json");
  m_names.revision = 9;
  // The digest of the changed lines no longer equals the one the document was made from.
  // Publication still succeeds, but the speaker revision stays at 4 although the names are at 9.
  m_lines[0].text = "We agreed on another plan.";
  ASSERT_TRUE(publish_summary_document(root(), "m1", before, m_names, m_lines, transcript_evidence_digest(m_lines)));
  const Document after = load_summary_document(root(), "m1").value().value();
  EXPECT_EQ(after.source_speaker_revision, 4u);
  EXPECT_EQ(after.source_evidence, before.source_evidence);
  EXPECT_EQ(file("data/summary_speaker_revision.json"), "4");
  EXPECT_EQ(file("data/summary_transcript_evidence.json"), evidence);
}

TEST_F(SummaryPublicationTest, ARenameRefusedOnTheThirdFileLeavesTheOldFiles) {
  ASSERT_TRUE(create());
  const Document before = load_summary_document(root(), "m1").value().value();
  std::vector<std::string> old;
  for (auto name : kSixFiles) old.push_back(file(std::string(name)));
  m_names.assignments[0].name = "Ann Lee";
  {
    // The block ends the replacement of the file system before the checks below read the folder.
    RenameRefusedAt refusing(3);
    storage::ScopedFileSystemSeam seam(refusing);
    auto published = publish_summary_document(root(), "m1", before, m_names, m_lines, transcript_evidence_digest(m_lines));
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().kind(), SessionStorageError::Kind::Io);
  }
  // Files renamed before the failure must be back to their old content too, so all six are
  // compared, not just those from the third on.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(file(std::string(kSixFiles[i])), old[i]) << kSixFiles[i];
  EXPECT_TRUE(temporary_files().empty());
  EXPECT_EQ(load_summary_document(root(), "m1").value(), before);
}

TEST_F(SummaryPublicationTest, RefusedCreationsWriteNothing) {
  auto unknown = citations();
  // No transcript line has speaker_9. The Markdown itself is valid, so the refusal comes from the
  // citation alone.
  unknown[1].bullet_text = speaker_reference_tag(SpeakerIdentity{"a1", "speaker_9"}) + " writes it";
  auto refused = create_summary_document(root(), "m1", markdown(), unknown, m_names, m_lines);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Invalid path: Unknown speaker reference in generated summary");
  EXPECT_FALSE(fs::exists(folder("m1") / "summary.md"));

  write(data("m1") / "user_correction_notes.json", "[{");
  // The citations are the valid ones again, leaving the cut-off corrections file as the only cause
  // of failure.
  refused = create();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SessionStorageError::Kind::Json);
  for (auto name : kSixFiles) EXPECT_FALSE(fs::exists(folder("m1") / name)) << name;
}

TEST_F(SummaryPublicationTest, NoCitationsPublishAnEmptyList) {
  // Plain text without tags and without a citation is a valid summary.
  ASSERT_TRUE(create_summary_document(root(), "m1", "Short.", {}, m_names, m_lines));
  EXPECT_EQ(file("data/summary_citations.json"), R"({"items":[]})");
  EXPECT_EQ(parse_summary_document(file("data/summary_document.json")).value().citations.size(), 0u);
}

TEST_F(SummaryPublicationTest, RecordsTheSpeakerRevisionOfTheMoment) {
  ASSERT_TRUE(create());
  // The number must be written to disk, as the call below is not given the names.
  m_names.revision = 11;
  write(data("m1") / "speaker_names.json", storage::serialize_speaker_names(m_names));
  ASSERT_TRUE(record_summary_speaker_revision(root(), "m1"));
  EXPECT_EQ(file("data/summary_speaker_revision.json"), "11");
}

}  // namespace
}  // namespace quorvil::summary
