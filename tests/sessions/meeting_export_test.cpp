/*
 * Exports a meeting's summary or transcript as a Word document through the dispatcher and checks
 * what is left on disk, in the answer and in the events. The fixture builds a completed meeting, a
 * test writes its summary.md or transcript.json, and the export puts the .docx into output/ and a
 * record into data/edited_files.json. The document is read back in several ways: its parts as
 * text, through python-docx and through LibreOffice. Seams that refuse a rename show what stays
 * when a step fails. The last tests call the naming and the worth-exporting rules directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "core/process.h"
#include "sessions/edited_files.h"
#include "sessions/meeting_export_file.h"
#include "storage/file_system_seam.h"
#include "storage/session_record.h"
#include "support/docx_probe.h"
#include "support/session_command_fixture.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;

// Ends in a line break, and each expected part below begins with it. Being constexpr, it is ready
// before the strings built from it at start-up.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Compared byte for byte with the part in the package, so the indentation and the missing line
// break at the end count too.
const std::string kContentTypes = std::string(kDeclaration) +
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "  <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    "  <Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
    "  <Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>\n"
    "  <Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>\n"
    "</Types>";

const std::string kPackageRels = std::string(kDeclaration) +
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "  <Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>\n"
    "</Relationships>";

// Only the beginning of the document's relationships: rId1 is taken by the styles. The part is
// checked with starts_with, because entries for the document's links may follow.
const std::string kRelsHead = std::string(kDeclaration) +
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "  <Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>\n";

// Outline levels count from zero, so "Heading1" has level "0". w:sz is in half points: "32" is 16
// pt, "26" is 13 pt and "24" is 12 pt.
std::string heading_style(std::string id, std::string name, std::string level, std::string size) {
  return "  <w:style w:type=\"paragraph\" w:styleId=\"" + id + "\">\n    <w:name w:val=\"" + name +
         "\"/>\n    <w:basedOn w:val=\"Normal\"/>\n    <w:qFormat/>\n    <w:pPr><w:outlineLvl w:val=\"" + level +
         "\"/></w:pPr>\n    <w:rPr><w:b/><w:sz w:val=\"" + size + "\"/></w:rPr>\n  </w:style>\n";
}

// The headings are based on Normal, which is defined first and is the default for paragraphs.
const std::string kStyles = std::string(kDeclaration) +
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
    "  <w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">\n    <w:name w:val=\"Normal\"/>\n"
    "    <w:qFormat/>\n  </w:style>\n" +
    heading_style("Heading1", "heading 1", "0", "32") + heading_style("Heading2", "heading 2", "1", "26") +
    heading_style("Heading3", "heading 3", "2", "24") + "</w:styles>";

// One piece of each kind of Markdown the test looks at: two heading levels, a bullet with bold and
// italic, a numbered line, a link whose address has an & (which XML must escape), a table with a
// bare link in a cell, and a rule.
constexpr std::string_view kSummary =
    "# Weekly sync\n"
    "\n"
    "## Decisions\n"
    "- Ship the **beta** on *Friday*\n"
    "1. Ask [the vendor](https://vendor.example/terms?a=1&b=2)\n"
    "\n"
    "| Owner | Task |\n"
    "|---|---|\n"
    "| Ann | Release notes |\n"
    "| Bob | See <https://tracker.example/42> |\n"
    "\n"
    "---\n"
    "Thanks all.\n";

class MeetingExportTest : public SessionCommandTest {
 protected:
  static constexpr const char* kId = "m1";

  // The meeting starts with neither summary nor transcript; each test writes what it exports.
  MeetingExportTest() { make_meeting(kId, storage::SessionState::Completed); }

  fs::path output(const std::string& id = kId) const { return folder(id) / "output"; }

  void write_summary(const std::string& id, std::string_view text) const { write(folder(id) / "summary.md", std::string(text)); }
  void write_transcript(const std::string& id, const std::vector<storage::TranscriptLine>& lines) const {
    write(data(id) / "transcript.json", *serialize_transcript_lines_pretty(lines));
  }

  // The export's envelope through the dispatcher.
  core::Json export_docx(const std::string& id, const std::string& kind) {
    return call("export_meeting_docx", {{"sessionId", id}, {"kind", kind}});
  }
  // An envelope without "success" counts as a success here and fails the check, while the tests
  // that expect an export read it with false as the default. Either way a missing field is
  // noticed. EXPECT is used because an ASSERT cannot stand in a function that returns a value.
  std::string refusal(const std::string& id, const std::string& kind) {
    core::Json envelope = export_docx(id, kind);
    EXPECT_FALSE(envelope.value("success", true)) << envelope.dump();
    return envelope.value("error", std::string());
  }

  // Looks at output/ itself and not below it. The iterator throws when the folder does not exist,
  // so this is called only after an export has made it.
  std::vector<std::string> leftovers(const std::string& id = kId) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(output(id))) {
      if (entry.path().filename().string().starts_with(".export-")) names.push_back(entry.path().filename());
    }
    return names;
  }
};

// unzip -Z1 prints one entry name per line in the order of the archive. Its error output is
// appended, so a warning about the package also makes the comparison fail. If the program cannot
// be run, the error text comes back in place of the list.
std::string zip_listing(const fs::path& file) {
  core::SpawnOptions options;
  options.argv = {"unzip", "-Z1", file.string()};
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  auto listed = core::run_process(std::move(options), std::chrono::minutes(1));
  return listed ? listed->out + listed->err : listed.error().message;
}

// The same export is checked from the inside out: the answer, the package's parts, two independent
// readers, the events and at last the stored record.
TEST_F(MeetingExportTest, TheSummaryBecomesAWordDocumentThatReadersOpen) {
  write_summary(kId, kSummary);
  const core::Json envelope = export_docx(kId, "summary");
  ASSERT_TRUE(envelope.value("success", false)) << envelope.dump();
  const core::Json& file = envelope["data"];
  const fs::path target = output() / "Meeting m1 - Summary.docx";
  EXPECT_EQ(file["path"], target.string());
  EXPECT_EQ(file["name"], "Meeting m1 - Summary.docx");
  EXPECT_EQ(file["extension"], "docx");
  EXPECT_EQ(file["backupPath"], "");
  EXPECT_EQ(file["editSummary"], "export");
  EXPECT_EQ(file["todoId"], "export_summary");
  EXPECT_EQ(file["id"].get<std::string>().size(), 36u);
  EXPECT_TRUE(leftovers().empty());

  // The order of the entries is part of what is compared, with the content types first.
  EXPECT_EQ(zip_listing(target), "[Content_Types].xml\n_rels/.rels\nword/_rels/document.xml.rels\nword/styles.xml\n"
                                 "word/document.xml\n");
  const std::string package = read(target);
  EXPECT_EQ(::quorvil::testing::docx_part(package, "[Content_Types].xml"), kContentTypes);
  EXPECT_EQ(::quorvil::testing::docx_part(package, "_rels/.rels"), kPackageRels);
  EXPECT_EQ(::quorvil::testing::docx_part(package, "word/styles.xml"), kStyles);
  EXPECT_TRUE(::quorvil::testing::docx_part(package, "word/_rels/document.xml.rels").starts_with(kRelsHead));

  auto seen = ::quorvil::testing::read_docx_with_python(target);
  ASSERT_TRUE(seen) << seen.error().message;
  const core::Json paragraphs = (*seen)["paragraphs"];
  // Both paragraphs are read by index below, so a shorter list has to end the test here.
  ASSERT_GE(paragraphs.size(), 2u) << seen->dump();
  EXPECT_EQ(paragraphs[0], (core::Json{{"style", "Heading 1"}, {"text", "Weekly sync"}}));
  EXPECT_EQ(paragraphs[1], (core::Json{{"style", "Heading 2"}, {"text", "Decisions"}}));
  // python-docx's text of a paragraph leaves out the runs inside hyperlinks; LibreOffice's
  // text below has them.
  EXPECT_EQ((*seen)["tables"], (core::Json::array({core::Json::array(
                                   {core::Json::array({"Owner", "Task"}), core::Json::array({"Ann", "Release notes"}),
                                    core::Json::array({"Bob", "See "})})})));
  // The links come in document order, and the & in the first address is a plain & again once the
  // XML is read.
  EXPECT_EQ((*seen)["links"], (core::Json::array({"https://vendor.example/terms?a=1&b=2", "https://tracker.example/42"})));

  auto text = ::quorvil::testing::libreoffice_text(target, dir());
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "Weekly sync\nDecisions\n\u2022 Ship the beta on Friday\n1. Ask the vendor\nOwner\nTask\nAnn\n"
                   "Release notes\nBob\nSee https://tracker.example/42\nThanks all.\n");

  // Both events are sent once, in this order, and carry the very file object that the command
  // answered.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"file:edited", "run:file_edited"}));
  EXPECT_EQ(payloads("file:edited").at(0), file);
  EXPECT_EQ(payloads("run:file_edited").at(0),
            (core::Json{{"runId", "export"}, {"sessionId", kId}, {"file", file}}));
  // Read back from disk, so the record is known to be stored and equal to the answer.
  auto stored = load_edited_files(root(), kId);
  ASSERT_TRUE(stored) << stored.error().message();
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(edited_file_to_json(stored->front()), file);
}

// Bob's line is only spaces, so of three lines two reach the document.
TEST_F(MeetingExportTest, TheTranscriptExportKeepsTheLinesWhereSomeoneSaidSomething) {
  write_transcript(kId, {line("1", "Hello <all> & welcome", "Ann"), line("2", "   ", "Bob"), line("3", "Bye", "Cy")});
  const core::Json envelope = export_docx(kId, "transcript");
  ASSERT_TRUE(envelope.value("success", false)) << envelope.dump();
  EXPECT_EQ(envelope["data"]["name"], "Meeting m1 - Transcript.docx");
  EXPECT_EQ(envelope["data"]["todoId"], "export_transcript");
  // The export also leaves transcript.md, which keeps the blank line: "Bob: " followed by his
  // three spaces.
  EXPECT_EQ(read(folder(kId) / "transcript.md"), "Ann: Hello <all> & welcome\nBob:    \nCy: Bye\n");

  const fs::path target = output() / "Meeting m1 - Transcript.docx";
  auto seen = ::quorvil::testing::read_docx_with_python(target);
  ASSERT_TRUE(seen) << seen.error().message;
  // Two readers give back <all> and & as they were said, so they were escaped in the XML.
  EXPECT_EQ((*seen)["paragraphs"], (core::Json::array({core::Json{{"style", "Normal"}, {"text", "Ann: Hello <all> & welcome"}},
                                                        core::Json{{"style", "Normal"}, {"text", "Cy: Bye"}}})));
  EXPECT_EQ((*seen)["links"], core::Json::array());
  auto text = ::quorvil::testing::libreoffice_text(target, dir());
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "Ann: Hello <all> & welcome\nCy: Bye\n");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"file:edited", "run:file_edited"}));
}

TEST_F(MeetingExportTest, ExportsWithNothingWorthExportingAreRefusedWithTheirText) {
  struct Case {
    std::string id;
    std::string kind;
    std::string summary;  // summary.md, when not empty
    std::vector<storage::TranscriptLine> transcript;
    bool evidence_changed = false;
    std::string error;
  };
  // The kind is matched with its case, so "Summary" is unknown. These two cases use m1, which gets
  // no summary, and are still refused for their kind: the kind is checked before the content.
  const std::vector<Case> cases = {
      {kId, "Summary", "# S", {}, false, "Unknown export kind: Summary"},
      {kId, "pdf", "# S", {}, false, "Unknown export kind: pdf"},
      {"../x", "summary", "", {}, false, "Invalid session id: ../x"},
      {"", "summary", "", {}, false, "Invalid session id: "},
      {"gone", "summary", "", {}, false, "Session folder not found: " + folder("gone").string()},
      {"api", "summary", "[APIError] upstream failed", {}, false, "No meeting summary to export."},
      {"quota", "summary", "Insufficient quota for this account.", {}, false, "No meeting summary to export."},
      {"blank", "summary", " \n\t\n", {}, false, "No meeting summary to export."},
      {"silent", "transcript", "", {line("1", "", "Ann"), line("2", "  ", "Bob")}, false, "No transcript to export."},
      {"none", "transcript", "", {}, false, "No transcript to export."},
      {"changed", "summary", "# Summary\n- old", {line("1", "new words", "Ann")}, true,
       "Invalid path: The transcript changed. Regenerate the summary before exporting it."},
  };
  for (const auto& c : cases) {
    // Creates a folder only for ids meant to exist. m1 has one already, "gone" must not have one,
    // and the empty id and "../x" must be refused by their form.
    if (c.id != kId && c.id != "gone" && !c.id.empty() && c.id != "../x") {
      make_meeting(c.id, storage::SessionState::Completed);
      if (!c.summary.empty()) write_summary(c.id, c.summary);
      if (!c.transcript.empty()) write_transcript(c.id, c.transcript);
      // This evidence does not match the transcript just written, so the summary counts as older
      // than its transcript.
      if (c.evidence_changed) write(data(c.id) / "summary_transcript_evidence.json", "[1,2,3]");
    }
    EXPECT_EQ(refusal(c.id, c.kind), c.error) << c.id << " " << c.kind;
  }
  // Checked once after all cases: a refusal sends no event.
  EXPECT_TRUE(event_names().empty());
  // m1's refusals come before its output folder is made.
  EXPECT_FALSE(fs::exists(output()));
}

// "Insufficient quota" alone would be taken for a failed summary; the heading mark makes it a real
// one. Both exports have the same file name, so the second takes the first one's place.
TEST_F(MeetingExportTest, AShortSummaryWithAHeadingIsExportedAndASecondExportReplacesTheFirst) {
  write_summary(kId, "## Insufficient quota");
  ASSERT_TRUE(export_docx(kId, "summary").value("success", false));
  const fs::path target = output() / "Meeting m1 - Summary.docx";
  const std::string first = read(target);
  write_summary(kId, "# Second version");
  ASSERT_TRUE(export_docx(kId, "summary").value("success", false));
  EXPECT_NE(read(target), first);
  EXPECT_NE(::quorvil::testing::docx_body(read(target)).find("Second version"), std::string::npos);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(MeetingExportTest, TheDocumentIsNamedAfterTheMeetingsCleanedName) {
  struct Case {
    std::string meeting;
    std::string file;
  };
  // In the first case the 239 letters fit and the emoji would end at 241, so the name is cut
  // before it; the letters after it do not move up into the free unit. The second name has nothing
  // but blanks and forbidden characters, and "Meeting" stands in.
  const std::vector<Case> cases = {
      // The emoji would take code units 240 and 241 of a budget of 240: it goes whole.
      {std::string(239, 'n') + "\U0001F600" + std::string(60, 'n'), std::string(239, 'n') + " - Summary.docx"},
      {" <|> ?*\"/\\: ", "Meeting - Summary.docx"},
  };
  write_summary(kId, "# Notes");
  for (const auto& c : cases) {
    // The name is changed in the stored metadata without loading the meeting again, so the export
    // has to take it from there.
    auto record = load_session_metadata(root(), kId);
    ASSERT_TRUE(record);
    record->name = c.meeting;
    ASSERT_TRUE(save_session_metadata(root(), *record));
    const core::Json envelope = export_docx(kId, "summary");
    ASSERT_TRUE(envelope.value("success", false)) << envelope.dump();
    EXPECT_EQ(envelope["data"]["name"], c.file);
    EXPECT_TRUE(fs::is_regular_file(output() / c.file)) << c.file;
  }
}

// Refuses every rename into the meeting's output folder.
class RefusingRenames : public storage::FileSystemSeam {
 public:
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // Compares the name of the target's folder only, so renames into data/ or the meeting folder
    // still work.
    if (to.parent_path().filename() == "output") return std::make_error_code(std::errc::permission_denied);
    return storage::FileSystemSeam::rename(from, to);
  }
};

TEST_F(MeetingExportTest, AFailedRenameLeavesThePreviousDocumentAndNoTemporaryFile) {
  write_summary(kId, "# First");
  // The first export runs without the seam, so there is a document for the failed one to spare.
  ASSERT_TRUE(export_docx(kId, "summary").value("success", false));
  const fs::path target = output() / "Meeting m1 - Summary.docx";
  const std::string first = read(target);
  write_summary(kId, "# Second");
  {
    RefusingRenames seam;
    storage::ScopedFileSystemSeam scoped(seam);
    // The system's message comes alone, without the "IO error: " that a failed record brings.
    EXPECT_EQ(refusal(kId, "summary"), std::make_error_code(std::errc::permission_denied).message());
  }
  EXPECT_EQ(read(target), first);
  EXPECT_TRUE(leftovers().empty());
}

// Refuses to replace the meeting's record of edited files.
class RefusingEditedFilesRecord : public storage::FileSystemSeam {
 public:
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // The document's own rename has another target name and goes through, so the export fails only
    // at its last file.
    if (to.filename() == "edited_files.json") return std::make_error_code(std::errc::read_only_file_system);
    return storage::FileSystemSeam::rename(from, to);
  }
};

TEST_F(MeetingExportTest, AnExportWhoseRecordCannotBeStoredIsAFailureAndTheStoredRecordStaysAsItWas) {
  write_summary(kId, "# First");
  ASSERT_TRUE(export_docx(kId, "summary").value("success", false));
  const fs::path record = data(kId) / "edited_files.json";
  const std::string stored = read(record);
  // Counts the first export's events, so the check below shows that the failed one added none.
  const std::size_t events = event_names().size();
  // Compares whole sets of names in data/, so a temporary file shows whatever it is called;
  // leftovers() knows only one prefix and only output/.
  auto names_in = [](const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> data_files = names_in(data(kId));
  write_summary(kId, "# Second");
  std::string error;
  {
    RefusingEditedFilesRecord seam;
    storage::ScopedFileSystemSeam scoped(seam);
    error = refusal(kId, "summary");
  }
  const fs::path target = output() / "Meeting m1 - Summary.docx";
  // The text names the document because it has been replaced by then, and the user can find it
  // although the list lacks it.
  EXPECT_EQ(error, "The document was written to " + target.string() +
                       ", but it could not be added to the meeting's files: IO error: " +
                       std::make_error_code(std::errc::read_only_file_system).message());
  EXPECT_EQ(read(record), stored);
  // The new document stays: a failed record does not bring the previous one back.
  EXPECT_NE(::quorvil::testing::docx_body(read(target)).find("Second"), std::string::npos);
  EXPECT_EQ(event_names().size(), events);
  EXPECT_EQ(names_in(data(kId)), data_files);
  EXPECT_TRUE(leftovers().empty());
}

TEST(MeetingExportNameTest, NamesAreCleanedAndFitTwoHundredFiftyFiveUtf16Units) {
  const std::string long_name = std::string(239, 'a') + "\U0001F600" + "tail";  // the emoji would end at unit 241
  struct Case {
    std::string name;
    ExportKind kind;
    std::string file;
  };
  // Forbidden characters, control characters and blanks in a row become one space, and the ends
  // are trimmed: "  Plan:\tQ3 / \"draft\"  " gives "Plan Q3 draft". The name is cut at 240 units,
  // and " - Summary.docx" adds 15, which makes 255. In the last case unit 240 is a space, which is
  // trimmed after the cut, so 239 letters stay.
  const std::vector<Case> cases = {
      {"Weekly sync", ExportKind::Summary, "Weekly sync - Summary.docx"},
      {"  Plan:\tQ3 / \"draft\"  ", ExportKind::Transcript, "Plan Q3 draft - Transcript.docx"},
      {"\"*/:<>?\\| \x01\u0085", ExportKind::Summary, "Meeting - Summary.docx"},
      {"", ExportKind::Summary, "Meeting - Summary.docx"},
      {long_name, ExportKind::Summary, std::string(239, 'a') + " - Summary.docx"},
      {std::string(300, 'b'), ExportKind::Summary, std::string(240, 'b') + " - Summary.docx"},
      {std::string(239, 'c') + " d", ExportKind::Summary, std::string(239, 'c') + " - Summary.docx"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_docx_file_name(c.name, c.kind), c.file) << c.name;
}

TEST(MeetingExportNameTest, SummariesWorthExporting) {
  // Blank texts and the [APIError] mark are refused, and so is a short quota message, also when
  // spelled with underscores. The same words pass as a heading or at the start of a long text,
  // here 619 characters, since a real summary may speak of quotas.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"  \n ", false},
      {"[APIError] upstream", false},
      {"[APIError]", false},
      {"insufficient_user_quota", false},
      {"  # Insufficient quota", true},
      {"Insufficient quota " + std::string(600, 'x'), true},
      {"We agreed on the plan.", true},
  };
  for (const auto& [text, exportable] : cases) EXPECT_EQ(summary_is_exportable(text), exportable) << text;
}

}  // namespace
}  // namespace quorvil::sessions
