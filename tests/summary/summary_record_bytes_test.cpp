// The exact bytes of the records the app stores in a meeting's folder and its data folder:
// the summary citations, the summary document, the notes file, an artifact's version file, the
// artifacts of a processed meeting and the processing-timing journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "artifacts/artifact_store.h"
#include "diagnostics/diagnostics_log.h"
#include "diagnostics/processing_timing.h"
#include "storage/account_scope.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"
#include "summary/summary_document.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "workstream/meeting_artifacts.h"

namespace quorvil::summary {
namespace stored_record_bytes {

namespace fs = std::filesystem;

// Small builder functions fill in records with fixed values, pass them through the real writers
// and return the text, which one parameterized test compares with a literal. Most record kinds
// come in a full form and a bare one, so both the order of keys and the treatment of absent values
// are fixed. Writers that return text are called directly; artifacts and the timing journal are
// written to a temporary folder and read back. Ids, times and paths that change from run to run
// are replaced by placeholders before the comparison, and process-wide settings are undone before
// a builder returns.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Cited bullets with every field set (the second with an empty passage list), and one with
// everything that may be left out left out.
std::vector<SummaryCitationItem> cited_items() {
  return {SummaryCitationItem{"Ship \"it\"", {"l1", "l2"}, {"we ship", "on Friday"}, true,
                              std::vector<CitationPassage>{{"l1", 3, 10, "we ship"}, {"l2", 0, 9, "on Friday"}}},
          SummaryCitationItem{"Check", {"l3"}, {}, true, std::vector<CitationPassage>{}}};
}

// With actionItem false and no passage list, both keys are missing from the JSON, whereas the
// empty lineIds and quotes are written as [].
std::vector<SummaryCitationItem> bare_items() { return {SummaryCitationItem{"Plain", {}, {}, false, std::nullopt}}; }

// The compact and the indented writer get the same items, so their expected texts differ in white
// space only.
std::string citations_compact_full() { return summary_citations_compact(cited_items()).value(); }
std::string citations_indented_full() { return summary_citations_indented(cited_items()).value(); }
std::string citations_compact_bare() { return summary_citations_compact(bare_items()).value(); }
std::string citations_indented_bare() { return summary_citations_indented(bare_items()).value(); }

MeetingNote edited_note() {
  return MeetingNote{"n1", "m1", "Call Bo \u00e9", true, "2026-03-01T10:00:00Z", "2026-03-02T11:30:00Z"};
}

Document full_document() {
  Document document;
  document.revision = 4;
  // Setting the first and the last byte shows that all 32 numbers are written and in which order:
  // 255, then thirty zeros, then 7.
  document.source_evidence[0] = 255;
  document.source_evidence[31] = 7;
  document.source_speaker_revision = 2;
  ParticipantList list;
  list.attendees = {"Ana", "Bo"};
  // Given with a2 first, while the expected text has a1 first; the stored order does not depend on
  // the order in which identities are listed here.
  list.identities = {SpeakerIdentity{"a2", "speaker_0"}, SpeakerIdentity{"a1", "speaker_1"}};
  // Again listed out of order: the expected text has "Ana (Guest)" before "Room". A label without
  // a cleaned name is written as null and not left out.
  list.cleaned_labels = {{"Room", std::nullopt}, {"Ana (Guest)", "Ana"}};
  document.body = {LiteralPiece{"## Participants\n"}, ParticipantsPiece{list}, LiteralPiece{"\nHi "},
                   SpeakerPiece{SpeakerIdentity{"a1", "speaker_1"}, 2, "Bo"}, LiteralPiece{"."}};
  document.notes = {
      BoundNote{edited_note(), {LiteralPiece{"Call "}, SpeakerPiece{SpeakerIdentity{"a1", "speaker_1"}, 2, "Bo"}}}};
  // The second citation belongs to no note and gets "noteId":null, unlike a missing fallback,
  // whose key disappears.
  document.citations = {BoundCitation{"n1", cited_items()[0], {LiteralPiece{"Ship \"it\""}}},
                        BoundCitation{std::nullopt, bare_items()[0], {LiteralPiece{"Plain"}}}};
  // The writer stores this text as given; it does not render the pieces again.
  document.projected = "## Participants\nAna, Bo\n\nHi Bo.";
  return document;
}

// A speaker without a fallback and a participant list without clean-ups.
Document bare_document() {
  // Only the body is set, so the expected text also fixes the defaults: revision 1, 32 zero bytes
  // of evidence and speaker revision 0. The keys for the fallback and the clean-ups are absent,
  // while the empty attendee list stays.
  Document document;
  ParticipantList list;
  list.identities = {SpeakerIdentity{"a1", "speaker_1"}};
  document.body = {SpeakerPiece{SpeakerIdentity{"a1", "speaker_1"}, 1, std::nullopt}, ParticipantsPiece{list}};
  return document;
}

std::string document_full() { return serialize_summary_document(full_document()).value(); }
std::string document_bare() { return serialize_summary_document(bare_document()).value(); }
// Even an empty document has all its top-level keys, with [] for its lists and an empty string for
// the projected text.
std::string document_empty() { return serialize_summary_document(Document{}).value(); }

// The summary text is not UTF-8 at one byte: the file holds a replacement character there.
std::string notes_file_two_notes() {
  MeetingNote plain{"note-m1", "m1", "Summary", false, "2026-03-01T10:00:00Z", "2026-03-01T10:00:00Z"};
  // The space after \xff matters in this literal: a hexadecimal escape takes in all the hex digits
  // that follow it. The notes keep the order in which they are passed.
  return meeting_notes_file_text({edited_note(), plain}, "# Summary\nBo \xff said.");
}
// Without notes the file still has both keys, so a reader finds an empty list and an empty string.
std::string notes_file_no_notes() { return meeting_notes_file_text({}, ""); }

// The path is worked out from the id and version just written, so the test also depends on the
// writer and artifact_version_path agreeing. The file is read before the temporary folder goes
// away at the end of the function.
std::string stored_artifact(const artifacts::Artifact& artifact) {
  quorvil::testing::TempDir dir;
  artifacts::write_artifact_version(dir.path(), artifact).value();
  return quorvil::testing::read_file(artifacts::artifact_version_path(dir.path(), artifact.id, artifact.version));
}

// Gives each field a value that can be told apart in the output. Inputs are written in the order
// given, and the version numbers of the referenced artifacts differ so that a mix-up would show.
std::string artifact_full() {
  artifacts::Artifact artifact;
  artifact.id = "artifact-1-2";
  artifact.workspace_id = "m1";
  artifact.type = artifacts::ArtifactType::FileDiff;
  artifact.version = 3;
  artifact.parent_id = "artifact-1-1";
  artifact.created_by = artifacts::ArtifactCreator::Agent;
  artifact.created_at = "1767225600000";
  artifact.status = artifacts::ArtifactStatus::Legacy;
  artifact.frozen = true;
  artifact.inputs = {{"artifact-1-0", 1, "source_transcript"}, {"artifact-1-1", 2, "parent"}};
  artifact.outputs = {{"artifact-1-3", 1, "result"}};
  // The outer braces hold pairs that start with a string and become an object, while {1, 2}
  // becomes an array. The expected text keeps path before lines, the order of insertion and not of
  // the alphabet.
  artifact.payload = core::Json{{"path", "notes.md"}, {"lines", {1, 2}}};
  artifact.metadata = core::Json{{"auto", true}};
  return stored_artifact(artifact);
}

// Sets just the id, workspace, type and time, so the rest of the expected text shows the defaults:
// version 1, made by the system, valid, not frozen, and null for the parent, payload and metadata.
std::string artifact_bare() {
  artifacts::Artifact artifact;
  artifact.id = "artifact-1-0";
  artifact.workspace_id = "m1";
  artifact.type = artifacts::ArtifactType::Transcript;
  artifact.created_at = "0";
  return stored_artifact(artifact);
}

// The lines that name the type, the creator and the status, for an artifact of each type.
std::string artifact_names() {
  using artifacts::ArtifactCreator;
  using artifacts::ArtifactType;
  const std::vector<ArtifactType> types = {ArtifactType::Transcript,      ArtifactType::MeetingSummary,
                                           ArtifactType::TodoList,        ArtifactType::UserInstruction,
                                           ArtifactType::FileDiff,        ArtifactType::FileSnapshot,
                                           ArtifactType::ExecutionResult, ArtifactType::Legacy};
  const std::vector<ArtifactCreator> creators = {ArtifactCreator::User, ArtifactCreator::System,
                                                 ArtifactCreator::Agent};
  std::string out;
  // The index picks all three values: type i, creator i % 3 and a status that alternates. For i =
  // 4 that gives fileDiff, made by the system (4 % 3 = 1) and valid; for i = 7, legacy, system and
  // legacy. A type added in the middle would shift the creators and statuses of those after it.
  for (std::size_t i = 0; i < types.size(); ++i) {
    artifacts::Artifact artifact;
    artifact.id = "artifact-" + std::to_string(i);
    artifact.type = types[i];
    artifact.created_by = creators[i % creators.size()];
    artifact.status = i % 2 ? artifacts::ArtifactStatus::Legacy : artifacts::ArtifactStatus::Valid;
    std::istringstream text(stored_artifact(artifact));
    for (std::string line; std::getline(text, line);) {
      // The two leading spaces limit the match to keys at the top level of the indented JSON.
      // Lines are kept whole, which is why the expected ones end in a comma.
      if (line.starts_with("  \"type\"") || line.starts_with("  \"createdBy\"") || line.starts_with("  \"status\"")) {
        out += line + "\n";
      }
    }
  }
  return out;
}

// The three version files, the transcript's first; the ids, the times they were made and the
// temporary folder shown as placeholders.
std::string meeting_artifact_files() {
  quorvil::testing::TempDir dir;
  std::vector<storage::TranscriptLine> lines(2);
  lines[0].id = "l1";
  lines[0].timestamp = 1500;
  lines[0].speaker = "Ana";
  lines[0].text = "We ship on Friday";
  lines[0].is_final = true;
  lines[1].id = "l2";
  lines[1].timestamp = 4000;
  lines[1].text = "not final";
  // This line is absent from the expected payload, in the list of lines as well as in the full
  // text: only final lines go into the transcript artifact.
  lines[1].is_final = false;
  todos::IpcTodoItem todo;
  todo.id = "task-1";
  todo.description = "Send the plan";
  // Refers to the final line; the id is copied into the to-do item's utterances in the expected
  // text.
  todo.utterances = {"l1"};
  todo.created_at = "2026-12-18T10:00:00Z";
  const fs::path root = dir / "artifacts";
  // The artifacts go under one folder and the sessions root is another; the latter shows up in the
  // summary's output file path.
  workstream::create_meeting_artifacts(root, storage::StorageRoot::fixed(dir / "sessions"), "m1", lines, {todo},
                                       "# Summary\nAna ships.")
      .value();
  auto listing = artifacts::list_artifacts(root).value().artifacts;
  // Sorting by type makes the result independent of the order in which the store lists its
  // artifacts, and puts transcript, summary and to-do list in the order of the placeholder names
  // below.
  std::sort(listing.begin(), listing.end(), [](const auto& a, const auto& b) { return a.type < b.type; });
  std::string out;
  for (const auto& artifact : listing) {
    out += quorvil::testing::read_file(artifacts::artifact_version_path(root, artifact.id, artifact.version)) + "\n";
  }
  // Matched to the sorted listing by index, so there must be a name for each artifact listed.
  const std::vector<std::string> names = {"<transcript id>", "<summary id>", "<todo list id>"};
  for (std::size_t i = 0; i < listing.size(); ++i) {
    // The quotes make the match cover a whole JSON string, so an id that begins another id is not
    // replaced inside it. The pass runs over all three files, so the transcript's id is also
    // replaced where the other two name it as their input.
    out = replace_all(out, "\"" + listing[i].id + "\"", "\"" + names[i] + "\"");
    // Two artifacts may share a millisecond; then the first pass replaces both times and the later
    // one finds nothing left. The to-do item's own createdAt has a different value and stays as it
    // is.
    out = replace_all(out, "\"createdAt\": \"" + listing[i].created_at + "\"", "\"createdAt\": \"<millis>\"");
  }
  // The folder's name differs between runs and is part of the summary's output file path.
  return replace_all(out, dir.path().string(), "<dir>");
}

// A plain function, because its address is what gets installed as the source of the setting.
bool stored_record_bytes_full_diagnostics() { return true; }

// A run with one stage and one event of its owner's, started after the clock's reading so
// that every offset is 0; the writer's run id, line numbers, times and the run's id shown as
// placeholders.
std::string timing_journal(bool full) {
  quorvil::testing::TempDir dir;
  // Declared after the temporary folder and so destroyed before it: the variables that point into
  // the folder are dealt with while it still exists.
  quorvil::testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", (dir / "xdg").string()).set("QUORVIL_SESSIONS_DIR", (dir / "sessions").string());
  // The account decides a part of the journal's path, which is built further down for the same
  // user 1.
  storage::set_active_account_scope(storage::UserId{1});
  if (full) diagnostics::install_full_diagnostics_source(&stored_record_bytes_full_diagnostics);
  std::string run_id;
  {
    // The block is there for its end: the last two records, the finish of the stage and that of
    // the run, appear though no call here asks for them, and are written when the timer goes out
    // of scope. That must happen before the settings below are undone and before the file is read.
    auto timer = diagnostics::start_processing_timing("m1", "live_finish",
                                                      std::chrono::steady_clock::now() + std::chrono::hours(1));
    // Kept outside the block, since the id is needed for the replacement after the timer is gone.
    run_id = timer.processing_run_id();
    // Starting this stage also ends the one before, so a record for the end of "setup" comes first
    // in the expected text.
    diagnostics::record_processing_stage_started(timer, "transcript_correction");
    diagnostics::record_processing_event(timer, "asr_mode", core::Json{{"mode", "Batch"}});
    // Must be set before the timer goes out of scope, as the final record reports it as
    // reached_end.
    timer.reached_end = true;
  }
  // This setting and the account scope belong to the process, not to this function. Left in place,
  // they would carry over into the builders that run later, and the reduced journal could come out
  // as the full one.
  diagnostics::install_full_diagnostics_source(nullptr);
  storage::set_active_account_scope(std::nullopt);
  const auto folder = dir / "sessions" / storage::account_scope_for_user(1) / "m1" / "data" / "processing-timing";
  std::string text = quorvil::testing::read_file(folder / diagnostics::kDiagnosticsFileName);
  // The key is part of the pattern, so other numbers, such as the offsets and the version, stay
  // and are compared.
  text = std::regex_replace(text, std::regex(R"("recordedAtMs":\d+)"), R"("recordedAtMs":0)");
  // This replaces the writer's id only. The run's own id stands under processing_run_id, which the
  // pattern does not match, and gets its placeholder in the last step.
  text = std::regex_replace(text, std::regex(R"("runId":"[^"]*")"), R"("runId":"<writer>")");
  text = std::regex_replace(text, std::regex(R"("sequence":\d+)"), R"("sequence":0)");
  return replace_all(text, run_id, "<run>");
}

// The full and the reduced journal have the same six records. The reduced one lacks the session_id
// in the first and the note in the last, while the owner's asr_mode event is the same in both.
std::string timing_journal_full() { return timing_journal(true); }
std::string timing_journal_reduced() { return timing_journal(false); }

// One row of the table. The builder is held as a function pointer, so it runs inside the test and
// not while the tests are being registered.
struct BytesCase {
  std::string name;
  std::string (*bytes)();
  std::string expected;
  // GoogleTest finds this by argument-dependent lookup and then shows the case's name in its
  // messages; without it a parameter of this type would be printed as raw bytes.
  friend void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }
};

class SummaryRecordBytesTest : public ::testing::TestWithParam<BytesCase> {};

// A builder that touches files or process-wide settings does its own setup and cleanup, so the
// fixture needs none and the cases can run in any order or alone.
TEST_P(SummaryRecordBytesTest, AreWrittenExactly) {
  const auto& c = GetParam();
  EXPECT_EQ(c.bytes(), c.expected);
}

// The literals are compared byte for byte, so the spaces and line breaks inside them belong to the
// test and must not be reformatted. The json delimiter is needed because text such as "Ana
// (Guest)" would end a plain raw string. The name of a case also becomes part of the test's name,
// so it must be unique and made of letters, digits and underscores. A change to an expected text
// here means that records already stored have a different form from newly written ones.
INSTANTIATE_TEST_SUITE_P(
    StoredRecords, SummaryRecordBytesTest,
    ::testing::Values(
        BytesCase{"citations_compact_full", citations_compact_full, R"json({"items":[{"bulletText":"Ship \"it\"","lineIds":["l1","l2"],"quotes":["we ship","on Friday"],"actionItem":true,"passages":[{"lineId":"l1","startUtf16":3,"endUtf16":10,"quote":"we ship"},{"lineId":"l2","startUtf16":0,"endUtf16":9,"quote":"on Friday"}]},{"bulletText":"Check","lineIds":["l3"],"quotes":[],"actionItem":true,"passages":[]}]})json"},
        BytesCase{"citations_indented_full", citations_indented_full, R"json({
  "items": [
    {
      "bulletText": "Ship \"it\"",
      "lineIds": [
        "l1",
        "l2"
      ],
      "quotes": [
        "we ship",
        "on Friday"
      ],
      "actionItem": true,
      "passages": [
        {
          "lineId": "l1",
          "startUtf16": 3,
          "endUtf16": 10,
          "quote": "we ship"
        },
        {
          "lineId": "l2",
          "startUtf16": 0,
          "endUtf16": 9,
          "quote": "on Friday"
        }
      ]
    },
    {
      "bulletText": "Check",
      "lineIds": [
        "l3"
      ],
      "quotes": [],
      "actionItem": true,
      "passages": []
    }
  ]
})json"},
        BytesCase{"citations_compact_bare", citations_compact_bare, R"json({"items":[{"bulletText":"Plain","lineIds":[],"quotes":[]}]})json"},
        BytesCase{"citations_indented_bare", citations_indented_bare, R"json({
  "items": [
    {
      "bulletText": "Plain",
      "lineIds": [],
      "quotes": []
    }
  ]
})json"},
        BytesCase{"document_full", document_full, R"json({"version":1,"revision":4,"sourceEvidence":[255,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,7],"sourceSpeakerRevision":2,"body":[{"kind":"literal","text":"## Participants\n"},{"kind":"participants","list":{"attendees":["Ana","Bo"],"identities":[{"attemptId":"a1","providerSpeakerId":"speaker_1"},{"attemptId":"a2","providerSpeakerId":"speaker_0"}],"cleanedLabels":{"Ana (Guest)":"Ana","Room":null}}},{"kind":"literal","text":"\nHi "},{"kind":"speaker","identity":{"attemptId":"a1","providerSpeakerId":"speaker_1"},"number":2,"fallback":"Bo"},{"kind":"literal","text":"."}],"notes":[{"note":{"id":"n1","sessionId":"m1","content":"Call Bo é","isEdited":true,"createdAt":"2026-03-01T10:00:00Z","updatedAt":"2026-03-02T11:30:00Z"},"body":[{"kind":"literal","text":"Call "},{"kind":"speaker","identity":{"attemptId":"a1","providerSpeakerId":"speaker_1"},"number":2,"fallback":"Bo"}]}],"citations":[{"noteId":"n1","citation":{"bulletText":"Ship \"it\"","lineIds":["l1","l2"],"quotes":["we ship","on Friday"],"actionItem":true,"passages":[{"lineId":"l1","startUtf16":3,"endUtf16":10,"quote":"we ship"},{"lineId":"l2","startUtf16":0,"endUtf16":9,"quote":"on Friday"}]},"body":[{"kind":"literal","text":"Ship \"it\""}]},{"noteId":null,"citation":{"bulletText":"Plain","lineIds":[],"quotes":[]},"body":[{"kind":"literal","text":"Plain"}]}],"projected":"## Participants\nAna, Bo\n\nHi Bo."})json"},
        BytesCase{"document_bare", document_bare, R"json({"version":1,"revision":1,"sourceEvidence":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"sourceSpeakerRevision":0,"body":[{"kind":"speaker","identity":{"attemptId":"a1","providerSpeakerId":"speaker_1"},"number":1},{"kind":"participants","list":{"attendees":[],"identities":[{"attemptId":"a1","providerSpeakerId":"speaker_1"}]}}],"notes":[],"citations":[],"projected":""})json"},
        BytesCase{"document_empty", document_empty, R"json({"version":1,"revision":1,"sourceEvidence":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"sourceSpeakerRevision":0,"body":[],"notes":[],"citations":[],"projected":""})json"},
        BytesCase{"notes_file_two_notes", notes_file_two_notes, R"json({"notes":[{"content":"Call Bo é","createdAt":"2026-03-01T10:00:00Z","id":"n1","isEdited":true,"sessionId":"m1","updatedAt":"2026-03-02T11:30:00Z"},{"content":"Summary","createdAt":"2026-03-01T10:00:00Z","id":"note-m1","isEdited":false,"sessionId":"m1","updatedAt":"2026-03-01T10:00:00Z"}],"summary":"# Summary\nBo � said."})json"},
        BytesCase{"notes_file_no_notes", notes_file_no_notes, R"json({"notes":[],"summary":""})json"},
        BytesCase{"artifact_full", artifact_full, R"json({
  "id": "artifact-1-2",
  "workspaceId": "m1",
  "type": "fileDiff",
  "version": 3,
  "parentId": "artifact-1-1",
  "createdBy": "agent",
  "createdAt": "1767225600000",
  "status": "legacy",
  "frozen": true,
  "inputs": [
    {
      "artifactId": "artifact-1-0",
      "artifactVersion": 1,
      "role": "source_transcript"
    },
    {
      "artifactId": "artifact-1-1",
      "artifactVersion": 2,
      "role": "parent"
    }
  ],
  "outputs": [
    {
      "artifactId": "artifact-1-3",
      "artifactVersion": 1,
      "role": "result"
    }
  ],
  "payload": {
    "path": "notes.md",
    "lines": [
      1,
      2
    ]
  },
  "metadata": {
    "auto": true
  }
})json"},
        BytesCase{"artifact_bare", artifact_bare, R"json({
  "id": "artifact-1-0",
  "workspaceId": "m1",
  "type": "transcript",
  "version": 1,
  "parentId": null,
  "createdBy": "system",
  "createdAt": "0",
  "status": "valid",
  "frozen": false,
  "inputs": [],
  "outputs": [],
  "payload": null,
  "metadata": null
})json"},
        BytesCase{"artifact_names", artifact_names, R"json(  "type": "transcript",
  "createdBy": "user",
  "status": "valid",
  "type": "meetingSummary",
  "createdBy": "system",
  "status": "legacy",
  "type": "todoList",
  "createdBy": "agent",
  "status": "valid",
  "type": "userInstruction",
  "createdBy": "user",
  "status": "legacy",
  "type": "fileDiff",
  "createdBy": "system",
  "status": "valid",
  "type": "fileSnapshot",
  "createdBy": "agent",
  "status": "legacy",
  "type": "executionResult",
  "createdBy": "user",
  "status": "valid",
  "type": "legacy",
  "createdBy": "system",
  "status": "legacy",
)json"},
        BytesCase{"meeting_artifact_files", meeting_artifact_files, R"json({
  "id": "<transcript id>",
  "workspaceId": "m1",
  "type": "transcript",
  "version": 1,
  "parentId": null,
  "createdBy": "system",
  "createdAt": "<millis>",
  "status": "valid",
  "frozen": false,
  "inputs": [],
  "outputs": [],
  "payload": {
    "lines": [
      {
        "id": "l1",
        "timestamp": 1500,
        "speaker": "Ana",
        "text": "We ship on Friday",
        "isFinal": true
      }
    ],
    "fullText": "[Ana] We ship on Friday"
  },
  "metadata": null
}
{
  "id": "<summary id>",
  "workspaceId": "m1",
  "type": "meetingSummary",
  "version": 1,
  "parentId": null,
  "createdBy": "system",
  "createdAt": "<millis>",
  "status": "valid",
  "frozen": false,
  "inputs": [
    {
      "artifactId": "<transcript id>",
      "artifactVersion": 1,
      "role": "source_transcript"
    }
  ],
  "outputs": [],
  "payload": {
    "summaryMarkdown": "# Summary\nAna ships.",
    "highlights": [],
    "outputFilePath": "<dir>/sessions/m1/output/meeting_summary.docx"
  },
  "metadata": {
    "auto": true
  }
}
{
  "id": "<todo list id>",
  "workspaceId": "m1",
  "type": "todoList",
  "version": 1,
  "parentId": null,
  "createdBy": "system",
  "createdAt": "<millis>",
  "status": "valid",
  "frozen": false,
  "inputs": [
    {
      "artifactId": "<transcript id>",
      "artifactVersion": 1,
      "role": "source_transcript"
    }
  ],
  "outputs": [],
  "payload": {
    "todos": [
      {
        "id": "task-1",
        "description": "Send the plan",
        "status": "pending",
        "priority": "medium",
        "taskType": "general",
        "utterances": [
          "l1"
        ],
        "createdAt": "2026-12-18T10:00:00Z"
      }
    ]
  },
  "metadata": {
    "auto": true
  }
}
)json"},
        BytesCase{"timing_journal_full", timing_journal_full, R"json({"details":{"details":{"session_id":"m1"},"kind":"live_finish","processing_run_id":"<run>"},"event":"processing_started","recordedAtMs":0,"runId":"<writer>","sequence":0,"version":2}
{"details":{"details":{"elapsed_ms":0,"end_offset_ms":0,"stage":"setup","start_offset_ms":0},"kind":"live_finish","processing_run_id":"<run>"},"event":"processing_stage_finished","recordedAtMs":0,"runId":"<writer>","sequence":0,"version":2}
{"details":{"details":{"offset_ms":0,"stage":"transcript_correction"},"kind":"live_finish","processing_run_id":"<run>"},"event":"processing_stage_started","recordedAtMs":0,"runId":"<writer>","sequence":0,"version":2}
{"details":{"details":{"mode":"Batch"},"kind":"live_finish","processing_run_id":"<run>"},"event":"asr_mode","recordedAtMs":0,"runId":"<writer>","sequence":0,"version":2}
{"details":{"details":{"elapsed_ms":0,"end_offset_ms":0,"stage":"transcript_correction","start_offset_ms":0},"kind":"live_finish","processing_run_id":"<run>"},"event":"processing_stage_finished","recordedAtMs":0,"runId":"<writer>","sequence":0,"version":2}
{"details":{"details":{"elapsed_ms":0,"note":"false means early return, cancellation or failure; consult stage logs","reached_end":true},"kind":"live_finish","processing_run_id":"<run>"},"event":"processing_finished","recordedAtMs":0,"runId":"<writer>","sequence":0,"version":2}
)json"},
        BytesCase{"timing_journal_reduced", timing_journal_reduced, R"json({"details":{"details":{},"kind":"live_finish","processing_run_id":"<run>"},"event":"processing_started","recordedAtMs":0,"runId":"<writer>","sequence":0,"version":2}
{"details":{"details":{"elapsed_ms":0,"end_offset_ms":0,"stage":"setup","start_offset_ms":0},"kind":"live_finish","processing_run_id":"<run>"},"event":"processing_stage_finished","recordedAtMs":0,"runId":"<writer>","sequence":0,"version":2}
{"details":{"details":{"offset_ms":0,"stage":"transcript_correction"},"kind":"live_finish","processing_run_id":"<run>"},"event":"processing_stage_started","recordedAtMs":0,"runId":"<writer>","sequence":0,"version":2}
{"details":{"details":{"mode":"Batch"},"kind":"live_finish","processing_run_id":"<run>"},"event":"asr_mode","recordedAtMs":0,"runId":"<writer>","sequence":0,"version":2}
{"details":{"details":{"elapsed_ms":0,"end_offset_ms":0,"stage":"transcript_correction","start_offset_ms":0},"kind":"live_finish","processing_run_id":"<run>"},"event":"processing_stage_finished","recordedAtMs":0,"runId":"<writer>","sequence":0,"version":2}
{"details":{"details":{"elapsed_ms":0,"reached_end":true},"kind":"live_finish","processing_run_id":"<run>"},"event":"processing_finished","recordedAtMs":0,"runId":"<writer>","sequence":0,"version":2}
)json"}),
    [](const auto& info) { return info.param.name; });

}  // namespace stored_record_bytes
}  // namespace quorvil::summary
