// The exact bytes of the records kept in a meeting's folder: every field set, and every field
// that may be left out left out. A change to how a record is written shows here first.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "batch_transcription/batch_failures.h"
#include "storage/batch_attempt_record.h"
#include "storage/capture_recovery.h"
#include "storage/recording_files.h"
#include "storage/session_metadata.h"
#include "storage/speaker_names.h"
#include "storage/transcript_line.h"
#include "support/temp_dir.h"

namespace quorvil::storage::record_bytes_test {
namespace {

// session.json

SessionMetadata full_session() {
  // Strings and numbers are set to values that can be told apart in the output, so that a value
  // written under the wrong key shows in the session_full text. created_at is the exception: it
  // equals the meeting's recorded time.
  SessionMetadata record;
  record.id = "m1";
  // The quotes inside the name test escaping: they must come out as \" in the JSON.
  record.name = "Weekly \"sync\"";
  record.state = SessionState::Completed;
  record.created_at = "2024-05-01T09:00:00Z";
  record.updated_at = "2024-05-01T10:00:00Z";
  record.duration_ms = 3'600'000;
  // The members are filled by position: source, recordedAt, startedAt, endedAt. The last three are
  // all times, so swapping two would still compile and only the expected text would tell.
  record.meeting = MeetingMetadata{"live", "2024-05-01T09:00:00Z", "2024-05-01T09:01:00Z", "2024-05-01T09:59:00Z"};
  // The list is written in this order, one path to a line in the indented form.
  record.context_files = {"/notes/a.md", "/notes/b.pdf"};
  // The session folder and the paths below it are plain text here. The test creates nothing under
  // /sessions, and only the strings reach the record.
  record.session_dir = "/sessions/m1";
  record.transcript_path = "/sessions/m1/data/transcript.json";
  record.summary_path = "/sessions/m1/data/summary.md";
  record.todos_path = "/sessions/m1/data/todos.json";
  record.artifacts_dir = "/sessions/m1/artifacts";
  record.output_dir = "/sessions/m1/output";
  record.backup_dir = "/sessions/m1/backup";
  record.opencode_session_id = "ses_1";
  // True puts nameIsProvisional at the end of the record. The bare session leaves the field unset
  // and its text has no such key.
  record.name_is_provisional = true;
  return record;
}

// Sets four fields and leaves the rest at their defaults, which shows three treatments of an unset
// field: state comes out as "idle", durationMs as null and contextFiles as [], while meeting, the
// paths and the opencode id have no key at all.
SessionMetadata bare_session() {
  SessionMetadata record;
  record.id = "m2";
  record.name = "Untitled";
  record.created_at = "2024-05-02T09:00:00Z";
  record.updated_at = "2024-05-02T09:00:00Z";
  return record;
}

// A meeting that is not live, without its start and end.
SessionMetadata imported_session() {
  SessionMetadata record = bare_session();
  record.state = SessionState::Ready;
  // Inside a meeting the missing start and end are written as null, not dropped. Only a session
  // with no meeting at all, as in bare_session, loses the whole "meeting" object.
  record.meeting = MeetingMetadata{"import", "2024-05-02T08:00:00Z", std::nullopt, std::nullopt};
  return record;
}

// These take no arguments so that their addresses fit the bytes pointer in StoredBytesCase; each
// builds its record afresh on every call.
std::string full_session_text() { return session_metadata_text(full_session()).value(); }
std::string bare_session_text() { return session_metadata_text(bare_session()).value(); }
std::string imported_session_text() { return session_metadata_text(imported_session()).value(); }

// transcript.json and data/live_lines.jsonl

TranscriptLine full_line() {
  TranscriptLine line;
  line.source_capture_run_id = "run-1";
  // The end is written under "end" and the start under "first". At 16000 frames a second, 16000 to
  // 48000 runs from second 1 to second 3, in step with the timestamps 1000 and 3000 below.
  line.source_audio_frames = AudioFrameRange{16000, 48000};
  line.speaker_identity = SpeakerIdentity{"att-1", "spk_0"};
  line.id = "l1";
  line.timestamp = 1000;
  line.end_timestamp = 3000;
  line.speaker = "Ada";
  line.text = "Shall we start?";
  // The nearest float to 0.9 is about 0.89999998, and widening it to double and printing that in
  // full would give a long tail of digits. The expected text holds plain 0.9, so the writer must
  // keep the short float form.
  line.confidence = 0.9f;
  // False is a value of its own here: it is written as "isFinal": false, while bare_line, which
  // never sets the field, gets no isFinal key.
  line.is_final = false;
  return line;
}

// Only id, timestamp and text are set, and only those three keys are written. Unlike durationMs in
// a session, an unset field of a line is left out and not written as null.
TranscriptLine bare_line() {
  TranscriptLine line;
  line.id = "l2";
  line.timestamp = 4000;
  line.text = "Yes.";
  return line;
}

// A confidence that is not a number is kept as null.
TranscriptLine unmeasured_line() {
  TranscriptLine line = bare_line();
  line.id = "l3";
  // JSON has no way to write NaN. Null keeps "a confidence was given but is no number" apart from
  // "no confidence", for which the key is missing, as in bare_line.
  line.confidence = std::numeric_limits<float>::quiet_NaN();
  line.is_final = true;
  return line;
}

// The three lines give the three forms of confidence side by side in one indented array: 0.9, no
// key, and null.
std::string transcript_file_text() {
  return serialize_transcript_lines_pretty({full_line(), bare_line(), unmeasured_line()}).value();
}
// With no lines the indented form is still just the two characters [], without a line break
// between them.
std::string empty_transcript_file_text() { return serialize_transcript_lines_pretty({}).value(); }
// Despite its singular name, serialize_transcript_line takes a list and writes an array. The
// fields and their order match the indented file, but everything stands on one line without
// spaces.
std::string transcript_event_text() { return serialize_transcript_line({full_line(), bare_line()}).value(); }

// Unlike the two texts above, this goes through a real file and has no enclosing array: each line
// is one compact JSON object followed by a newline, the last one included. When a step fails the
// message is returned in place of the bytes, so the comparison fails and shows the reason.
std::string line_journal_text() {
  // Declared first so that it outlives the journal and the read: the returned string is built
  // before the locals are destroyed.
  testing::TempDir dir;
  const auto path = dir / "live_lines.jsonl";
  auto journal = LineJournal::create(path);
  if (!journal) return "cannot create the journal: " + journal.error().message();
  for (const auto& line : {full_line(), bare_line(), unmeasured_line()}) {
    // append returns an error code that converts to true on failure, so the loop stops at the
    // first line that could not be written.
    if (auto ec = (*journal)->append(line_journal_record(line))) return "cannot append: " + ec.message();
  }
  // The arrow reaches the pointer held in the result, so this destroys the journal itself, not the
  // result around it. It is done before the read so that nothing the journal still holds or does
  // on closing can be missing from the text.
  journal->reset();
  return testing::read_file(path);
}

// data/speaker_names.json

AutomaticProvenance mac_provenance() {
  AutomaticProvenance provenance;
  // Filled by position: attempt, account, session, capture run, recording generation 2, sample
  // rate 16000, channels 1, frames 160000 (ten seconds at that rate), then the digests of the PCM,
  // the journal and the words. Neighbours often share a type, so a new member in the middle would
  // shift values without a compile error; the binding object in the expected text catches that.
  provenance.binding = EvidenceBinding{"att-1",   7,         "m1",          "run-1",       2,          16000, 1,
                                       160000,    "pcm-sha", "journal-sha", "words-sha"};
  // This inner identity stays spk_1 in the provenances derived from this one, even where the
  // assignment around it is for spk_3, spk_4 or spk_5. The serializer writes both as given and
  // does not make them agree.
  provenance.assignment.identity = SpeakerIdentity{"att-1", "spk_1"};
  provenance.assignment.name = "Grace";
  provenance.assignment.policy_id = "policy-1";
  provenance.assignment.policy_digest = "digest-1";
  // The build's kind decides which of its members are written: here the two version strings appear
  // and the empty number list, the last member, does not. The clock paths are an ordered list and
  // keep this order in the text.
  provenance.assignment.compatibility = CompatibilityKey{AppPlatform::Macos,
                                                         AppBuild{AppBuild::Kind::MacBundleVersion, "24.1", "24100", {}},
                                                         "teams-mac",
                                                         TeamsLayout::Roster,
                                                         "en-GB",
                                                         CaptureSource::Mix,
                                                         "opus",
                                                         {ClockPath::Callback, ClockPath::Resampled, ClockPath::Mixed,
                                                          ClockPath::Unavailable}};
  // Word 3 rests on two observations and word 4 on none. The empty list must still be written, as
  // "observationOrdinals":[].
  provenance.assignment.supports = {SupportingWord{3, {10, 11}}, SupportingWord{4, {}}};
  provenance.assignment.basis = AssignmentBasis::TeamsBatchTimelineV2;
  // Optional: windows_provenance clears it, and the visionJournalSha256 key then disappears
  // instead of turning null.
  provenance.assignment.vision_journal_sha256 = "vision-sha";
  // Set to true, yet the expected text has no key for it. The flag is not part of the stored
  // record, so a reader cannot get it back from these bytes.
  provenance.evidence_verified = true;
  return provenance;
}

// Starts from the Mac provenance and changes only what is set below. The adapter "teams-mac", the
// locale, the codec, the binding and the assigned name "Grace" carry over, which explains why they
// appear in the Windows entries of the expected text.
AutomaticProvenance windows_provenance() {
  AutomaticProvenance provenance = mac_provenance();
  provenance.assignment.compatibility.platform = AppPlatform::Windows;
  // For this kind the four numbers are written as "version" and the two empty strings get no key,
  // the reverse of the Mac build. 65535 is the largest value that fits in 16 bits, so a narrower
  // or signed 16-bit type would change it.
  provenance.assignment.compatibility.build = AppBuild{AppBuild::Kind::WindowsFileVersion, std::nullopt, std::nullopt,
                                                       {1, 2, 3, 65535}};
  provenance.assignment.compatibility.layout = TeamsLayout::Compact;
  provenance.assignment.compatibility.capture_source = CaptureSource::System;
  // An empty list of clock paths, like the empty supports below, is kept as [] and its key stays.
  provenance.assignment.compatibility.clock_paths = {};
  provenance.assignment.supports = {};
  provenance.assignment.basis = AssignmentBasis::Measured;
  provenance.assignment.vision_journal_sha256 = std::nullopt;
  return provenance;
}

// A build left unread, and a Mac build whose versions were not found.
AutomaticProvenance unknown_build_provenance(AppBuild build) {
  // The platform stays Windows whatever build is passed in. Passing a Mac build therefore shows
  // that the form of "build" follows its own kind and not the platform.
  AutomaticProvenance provenance = windows_provenance();
  // A default AppBuild is written as {"kind":"unavailable"} alone. A Mac build without versions
  // keeps both keys with null, so "not read" and "read but not found" stay distinct in the file.
  provenance.assignment.compatibility.build = std::move(build);
  // Gallery, Microphone and TeamsBatchModelV1 are used by neither provenance above, so the
  // spelling of these values is fixed by the entries for spk_4 and spk_5.
  provenance.assignment.compatibility.layout = TeamsLayout::Gallery;
  provenance.assignment.compatibility.capture_source = CaptureSource::Microphone;
  provenance.assignment.basis = AssignmentBasis::TeamsBatchModelV1;
  return provenance;
}

std::string full_speaker_names_text() {
  SpeakerNames names;
  names.revision = 12;
  // spk_2 stands before spk_1 on purpose of the check: the expected text has the same order, so
  // the entries are not sorted. The kind decides what a decision holds: unknown has only its kind,
  // manual adds the name, automatic adds the name and the provenance. The name here also stands
  // apart from the one inside the provenance, as with "Linus" around "Grace".
  names.assignments = {
      SpeakerAssignment{SpeakerIdentity{"att-1", "spk_0"}, DecisionKind::Unknown, "", std::nullopt},
      SpeakerAssignment{SpeakerIdentity{"att-1", "spk_2"}, DecisionKind::Manual, "Ada \"A\" Lovelace", std::nullopt},
      SpeakerAssignment{SpeakerIdentity{"att-1", "spk_1"}, DecisionKind::Automatic, "Grace", mac_provenance()},
      SpeakerAssignment{SpeakerIdentity{"att-1", "spk_3"}, DecisionKind::Automatic, "Linus", windows_provenance()},
      SpeakerAssignment{SpeakerIdentity{"att-1", "spk_4"}, DecisionKind::Automatic, "Ken",
                        unknown_build_provenance(AppBuild{})},
      SpeakerAssignment{SpeakerIdentity{"att-1", "spk_5"}, DecisionKind::Automatic, "Ritchie",
                        unknown_build_provenance(AppBuild{AppBuild::Kind::MacBundleVersion, std::nullopt, std::nullopt, {}})},
  };
  return serialize_speaker_names(names);
}

// A name that is not valid UTF-8 is kept with the replacement character.
std::string speaker_names_with_bad_text() {
  SpeakerNames names;
  // The byte 0xff occurs nowhere in UTF-8. The three bytes of "Ad\xff" must come out as "Ad" and
  // U+FFFD, five bytes. A strict writer, as nlohmann's dump is by default, would throw here, and
  // the names could not be written at all.
  names.assignments = {SpeakerAssignment{SpeakerIdentity{"att-1", "spk_0"}, DecisionKind::Manual, "Ad\xff", std::nullopt}};
  return serialize_speaker_names(names);
}

// A record without assignments still has its schema version, revision 0 and an empty list.
std::string empty_speaker_names_text() { return serialize_speaker_names(SpeakerNames{}); }

// data/batch-attempts/<id>.json and batch-attempt.json

std::string written_attempt(const BatchAttemptRecord& record) {
  // The attempt is written to a folder of its own and read back, so the bytes compared are those
  // on disk. A failed write returns its message as the text, which then shows up in the failed
  // comparison.
  testing::TempDir dir;
  if (auto written = write_batch_attempt_record(dir.path(), record); !written) return written.error().message;
  // The path is worked out from the same folder and id that the write was given; each attempt id
  // has its own file.
  return testing::read_file(batch_attempt_record_path(dir.path(), record.id));
}

BatchAttemptRecord succeeded_attempt() {
  BatchAttemptRecord record;
  record.id = "att-1";
  record.account_id = 7;
  record.session_id = "m1";
  record.flow = "finish";
  record.archive = ArchiveIdentity{16000, 1, 160000, "pcm-sha"};
  // Having a capture makes the clock's kind "captured_uncalibrated", with the capture written
  // inside it. Without one, as in pending_attempt, the clock is "unavailable" and holds a reason.
  record.clock.capture = RecordedCapture{7, "m1", 2, "run-1"};
  record.state.kind = AttemptState::Kind::Succeeded;
  // Selects the form of word_timing: with true the unit and the words are written, otherwise a
  // reason takes their place.
  record.state.word_timing.available = true;
  // Start and end are microseconds on the archived PCM, as the written unit says: "Hello" runs
  // from 0.12 s to 0.48 s and "there" from 0.5 s to 0.9 s.
  record.state.word_timing.words = {WordInterval{0, SpeakerIdentity{"att-1", "spk_0"}, "Hello", 120000, 480000},
                                    WordInterval{1, SpeakerIdentity{"att-1", "spk_1"}, "there", 500000, 900000}};
  record.metadata_persisted = true;
  record.automatic_eligible = true;
  return record;
}

// Sets only the id and the flow, and is the base of the three attempts below, which therefore
// share the flow "retry". The unset account, session and archive are written as null, and the
// clock gives "missing_clock" although no reason is set here.
BatchAttemptRecord pending_attempt() {
  BatchAttemptRecord record;
  record.id = "att-2";
  record.flow = "retry";
  return record;
}

std::string succeeded_attempt_text() { return written_attempt(succeeded_attempt()); }
std::string pending_attempt_text() { return written_attempt(pending_attempt()); }

std::string succeeded_without_timing_text() {
  BatchAttemptRecord record = pending_attempt();
  record.id = "att-3";
  // Replaces the "missing_clock" of the base. No capture is set, so the clock stays "unavailable"
  // and only its reason changes.
  record.clock.reason = std::string(kArchiveMismatch);
  record.state.kind = AttemptState::Kind::Succeeded;
  // available is left unset, so a succeeded attempt can still lack word timing: the state holds
  // this reason and no list of words.
  record.state.word_timing.reason = std::string(kMissingWordTiming);
  return written_attempt(record);
}

std::string no_audio_attempt_text() {
  BatchAttemptRecord record = pending_attempt();
  record.id = "att-4";
  // A state of this kind is written as its kind alone, without word timing or a chunk count.
  record.state.kind = AttemptState::Kind::NoAudio;
  return written_attempt(record);
}

std::string failed_attempt_text() {
  BatchAttemptRecord record = pending_attempt();
  record.id = "att-5";
  record.state.kind = AttemptState::Kind::Failed;
  // The count is written only inside a failed state. Its key is failed_chunks, and word_timing is
  // spelled the same way, while the keys around the state are in camel case; both spellings are
  // part of the stored format.
  record.state.failed_chunks = 3;
  return written_attempt(record);
}

// Works like written_attempt, but the path depends on the folder alone: a folder has one pointer,
// and the attempt it names is found in the contents.
std::string written_pointer(const BatchAttemptPointer& pointer) {
  testing::TempDir dir;
  if (auto written = write_batch_attempt_pointer(dir.path(), pointer); !written) return written.error().message;
  return testing::read_file(batch_attempt_pointer_path(dir.path()));
}

// The version comes from the constant while the expected text holds a literal 1, so raising the
// constant fails these cases until the text is changed too. The receipt below works the same way.
std::string eligible_pointer_text() { return written_pointer(BatchAttemptPointer{kBatchAttemptPointerVersion, "att-1", true}); }
std::string plain_pointer_text() { return written_pointer(BatchAttemptPointer{kBatchAttemptPointerVersion, "att-2", false}); }

// data/capture_interruption.json and the parts of data/capture_failure_diagnostics.json

std::string receipt_text() {
  return write_capture_recovery_receipt(
      CaptureRecoveryReceipt{kCaptureReceiptVersion, "m1", 3, 3200, 2, true, "pcm-sha", "transcript-sha"});
}

std::string full_snapshot_text() {
  // 5'000'000'000 does not fit in 32 bits (the unsigned limit is 4,294,967,295), and -1 must keep
  // its sign, so the raw pressure level is passed on unclamped. The swap numbers add up: 1024 used
  // and 3072 available make 4096. dump() without an indent gives one line.
  return write_resource_snapshot(ResourceSnapshot{1714550400000, 5'000'000'000, -1, 4096, 1024, 3072, 123456789}).dump();
}

// A reading that was not taken is written as null under its key, so an empty snapshot still lists
// the same seven keys as the full one.
std::string empty_snapshot_text() { return write_resource_snapshot(ResourceSnapshot{}).dump(); }

std::string save_statuses_text() {
  core::Json words = core::Json::array();
  // The statuses are listed by hand, in the order of the expected words. A status added to the
  // enum is not picked up by itself: it has to be added both here and to the
  // recovery_save_statuses text.
  for (auto status : {RecoverySaveStatus::Saved, RecoverySaveStatus::Incomplete, RecoverySaveStatus::NoData,
                      RecoverySaveStatus::Stale, RecoverySaveStatus::InvalidCheckpoint, RecoverySaveStatus::IoFailed,
                      RecoverySaveStatus::NoSpace, RecoverySaveStatus::SerializationFailed}) {
    words.push_back(write_recovery_save_status(status));
  }
  return words.dump();
}

// data/batch_failures.json, as save_batch_failures writes it

std::string batch_failures_text() {
  // The first entry tests escaping in the error text. The second is the edge: the last chunk of
  // five, with no bytes and an empty error, which are written as 0 and "" and not left out.
  return core::to_pretty_json(batch_transcription::batch_failures_to_json(
      {batch_transcription::BatchFailureEntry{"finish", 2, 5, 960000, "asr-provider: 503 \"busy\""},
       batch_transcription::BatchFailureEntry{"retry", 5, 5, 0, ""}}));
}

std::string empty_batch_failures_text() { return core::to_pretty_json(batch_transcription::batch_failures_to_json({})); }

// One row of the table: the function that makes the bytes and the text they must equal.
struct StoredBytesCase {
  // Becomes the last part of the test's name, so it must be unique in the table and consist of
  // letters, digits and underscores, as GoogleTest requires.
  std::string name;
  // A function and not a ready string, so the record is built, and temporary files are written,
  // only when its test runs and not while the tests are being registered.
  std::string (*bytes)();
  std::string expected;
  // GoogleTest finds this by argument-dependent lookup and prints the short name for a parameter,
  // in place of its default form for a struct.
  friend void PrintTo(const StoredBytesCase& c, std::ostream* os) { *os << c.name; }
};

class StorageRecordBytesTest : public ::testing::TestWithParam<StoredBytesCase> {};

TEST_P(StorageRecordBytesTest, AreWrittenExactly) {
  const auto& c = GetParam();
  // Compares whole strings, so key order, indentation and a final newline count as much as the
  // values do.
  EXPECT_EQ(c.bytes(), c.expected);
}

// Line breaks and spaces inside the raw strings belong to the expected bytes, so these literals
// must not be reindented. The line_journal text ends with a newline before its closing mark; the
// indented records end at the last brace or bracket without one. speaker_names_full is one line of
// output: its adjacent literals are joined by the compiler with nothing between them, and may be
// split anywhere.
INSTANTIATE_TEST_SUITE_P(
    Stored, StorageRecordBytesTest,
    ::testing::Values(
        StoredBytesCase{"session_full", full_session_text, R"json({
  "id": "m1",
  "name": "Weekly \"sync\"",
  "state": "completed",
  "createdAt": "2024-05-01T09:00:00Z",
  "updatedAt": "2024-05-01T10:00:00Z",
  "durationMs": 3600000,
  "meeting": {
    "source": "live",
    "recordedAt": "2024-05-01T09:00:00Z",
    "startedAt": "2024-05-01T09:01:00Z",
    "endedAt": "2024-05-01T09:59:00Z"
  },
  "contextFiles": [
    "/notes/a.md",
    "/notes/b.pdf"
  ],
  "sessionDir": "/sessions/m1",
  "transcriptPath": "/sessions/m1/data/transcript.json",
  "summaryPath": "/sessions/m1/data/summary.md",
  "todosPath": "/sessions/m1/data/todos.json",
  "artifactsDir": "/sessions/m1/artifacts",
  "outputDir": "/sessions/m1/output",
  "backupDir": "/sessions/m1/backup",
  "opencodeSessionId": "ses_1",
  "nameIsProvisional": true
})json"},
        StoredBytesCase{"session_bare", bare_session_text, R"json({
  "id": "m2",
  "name": "Untitled",
  "state": "idle",
  "createdAt": "2024-05-02T09:00:00Z",
  "updatedAt": "2024-05-02T09:00:00Z",
  "durationMs": null,
  "contextFiles": []
})json"},
        StoredBytesCase{"session_imported", imported_session_text, R"json({
  "id": "m2",
  "name": "Untitled",
  "state": "ready",
  "createdAt": "2024-05-02T09:00:00Z",
  "updatedAt": "2024-05-02T09:00:00Z",
  "durationMs": null,
  "meeting": {
    "source": "import",
    "recordedAt": "2024-05-02T08:00:00Z",
    "startedAt": null,
    "endedAt": null
  },
  "contextFiles": []
})json"},
        StoredBytesCase{"transcript_file", transcript_file_text, R"json([
  {
    "sourceCaptureRunId": "run-1",
    "sourceAudioFrames": {
      "first": 16000,
      "end": 48000
    },
    "speakerIdentity": {
      "attemptId": "att-1",
      "providerSpeakerId": "spk_0"
    },
    "id": "l1",
    "timestamp": 1000,
    "endTimestamp": 3000,
    "speaker": "Ada",
    "text": "Shall we start?",
    "confidence": 0.9,
    "isFinal": false
  },
  {
    "id": "l2",
    "timestamp": 4000,
    "text": "Yes."
  },
  {
    "id": "l3",
    "timestamp": 4000,
    "text": "Yes.",
    "confidence": null,
    "isFinal": true
  }
])json"},
        StoredBytesCase{"transcript_file_empty", empty_transcript_file_text, R"json([])json"},
        StoredBytesCase{"transcript_event", transcript_event_text, R"json([{"sourceCaptureRunId":"run-1","sourceAudioFrames":{"first":16000,"end":48000},"speakerIdentity":{"attemptId":"att-1","providerSpeakerId":"spk_0"},"id":"l1","timestamp":1000,"endTimestamp":3000,"speaker":"Ada","text":"Shall we start?","confidence":0.9,"isFinal":false},{"id":"l2","timestamp":4000,"text":"Yes."}])json"},
        StoredBytesCase{"line_journal", line_journal_text, R"json({"sourceCaptureRunId":"run-1","sourceAudioFrames":{"first":16000,"end":48000},"speakerIdentity":{"attemptId":"att-1","providerSpeakerId":"spk_0"},"id":"l1","timestamp":1000,"endTimestamp":3000,"speaker":"Ada","text":"Shall we start?","confidence":0.9,"isFinal":false}
{"id":"l2","timestamp":4000,"text":"Yes."}
{"id":"l3","timestamp":4000,"text":"Yes.","confidence":null,"isFinal":true}
)json"},
        StoredBytesCase{"speaker_names_full", full_speaker_names_text, R"json({"schemaVersion":1,"revision":12,"assignments":[)json"
                         R"json({"identity":{"attemptId":"att-1","providerSpeakerId":"spk_0"},"decision":{"kind":"unknown"}},)json"
                         R"json({"identity":{"attemptId":"att-1","providerSpeakerId":"spk_2"},"decision":{"kind":"manual","name":"Ada \"A\" Lovelace"}},)json"
                         R"json({"identity":{"attemptId":"att-1","providerSpeakerId":"spk_1"},"decision":{"kind":"automatic","name":"Grace","provenance":{)json"
                         R"json("binding":{"attemptId":"att-1","accountId":7,"sessionId":"m1","captureRunId":"run-1","recordingGeneration":2,"sampleRate":16000,"channels":1,"frames":160000,"pcmSha256":"pcm-sha","journalSha256":"journal-sha","wordsSha256":"words-sha"},"assignment":)json"
                         R"json({"identity":{"attemptId":"att-1","providerSpeakerId":"spk_1"},"name":"Grace","policyId":"policy-1","policyDigest":"digest-1",)json"
                         R"json("compatibility":{"platform":"macos","build":{"kind":"mac_bundle_version","short_version":"24.1","bundle_version":"24100"},"adapter":"teams-mac","layout":"roster","selectorLocale":"en-GB","captureSource":"mix","codecPath":"opus","clockPaths":["callback","resampled","mixed","unavailable"]},)json"
                         R"json("supports":[{"wordOrdinal":3,"observationOrdinals":[10,11]},{"wordOrdinal":4,"observationOrdinals":[]}],"basis":"teams_batch_timeline_v2","visionJournalSha256":"vision-sha"}}}},)json"
                         R"json({"identity":{"attemptId":"att-1","providerSpeakerId":"spk_3"},"decision":{"kind":"automatic","name":"Linus","provenance":{)json"
                         R"json("binding":{"attemptId":"att-1","accountId":7,"sessionId":"m1","captureRunId":"run-1","recordingGeneration":2,"sampleRate":16000,"channels":1,"frames":160000,"pcmSha256":"pcm-sha","journalSha256":"journal-sha","wordsSha256":"words-sha"},"assignment":)json"
                         R"json({"identity":{"attemptId":"att-1","providerSpeakerId":"spk_1"},"name":"Grace","policyId":"policy-1","policyDigest":"digest-1",)json"
                         R"json("compatibility":{"platform":"windows","build":{"kind":"windows_file_version","version":[1,2,3,65535]},"adapter":"teams-mac","layout":"compact","selectorLocale":"en-GB","captureSource":"system","codecPath":"opus","clockPaths":[]},)json"
                         R"json("supports":[],"basis":"measured"}}}},)json"
                         R"json({"identity":{"attemptId":"att-1","providerSpeakerId":"spk_4"},"decision":{"kind":"automatic","name":"Ken","provenance":{)json"
                         R"json("binding":{"attemptId":"att-1","accountId":7,"sessionId":"m1","captureRunId":"run-1","recordingGeneration":2,"sampleRate":16000,"channels":1,"frames":160000,"pcmSha256":"pcm-sha","journalSha256":"journal-sha","wordsSha256":"words-sha"},"assignment":)json"
                         R"json({"identity":{"attemptId":"att-1","providerSpeakerId":"spk_1"},"name":"Grace","policyId":"policy-1","policyDigest":"digest-1",)json"
                         R"json("compatibility":{"platform":"windows","build":{"kind":"unavailable"},"adapter":"teams-mac","layout":"gallery","selectorLocale":"en-GB","captureSource":"microphone","codecPath":"opus","clockPaths":[]},)json"
                         R"json("supports":[],"basis":"teams_batch_model_v1"}}}},)json"
                         R"json({"identity":{"attemptId":"att-1","providerSpeakerId":"spk_5"},"decision":{"kind":"automatic","name":"Ritchie","provenance":{)json"
                         R"json("binding":{"attemptId":"att-1","accountId":7,"sessionId":"m1","captureRunId":"run-1","recordingGeneration":2,"sampleRate":16000,"channels":1,"frames":160000,"pcmSha256":"pcm-sha","journalSha256":"journal-sha","wordsSha256":"words-sha"},"assignment":)json"
                         R"json({"identity":{"attemptId":"att-1","providerSpeakerId":"spk_1"},"name":"Grace","policyId":"policy-1","policyDigest":"digest-1",)json"
                         R"json("compatibility":{"platform":"windows","build":{"kind":"mac_bundle_version","short_version":null,"bundle_version":null},"adapter":"teams-mac","layout":"gallery","selectorLocale":"en-GB","captureSource":"microphone","codecPath":"opus","clockPaths":[]},)json"
                         R"json("supports":[],"basis":"teams_batch_model_v1"}}}}]})json"},
        StoredBytesCase{"speaker_names_bad_text", speaker_names_with_bad_text, R"json({"schemaVersion":1,"revision":0,"assignments":[{"identity":{"attemptId":"att-1","providerSpeakerId":"spk_0"},"decision":{"kind":"manual","name":"Ad�"}}]})json"},
        StoredBytesCase{"speaker_names_empty", empty_speaker_names_text, R"json({"schemaVersion":1,"revision":0,"assignments":[]})json"},
        StoredBytesCase{"attempt_succeeded", succeeded_attempt_text, R"json({
  "schemaVersion": 1,
  "id": "att-1",
  "accountId": 7,
  "sessionId": "m1",
  "flow": "finish",
  "archive": {
    "sampleRate": 16000,
    "channels": 1,
    "frames": 160000,
    "pcmSha256": "pcm-sha"
  },
  "clock": {
    "kind": "captured_uncalibrated",
    "capture": {
      "accountId": 7,
      "sessionId": "m1",
      "recordingGeneration": 2,
      "captureRunId": "run-1"
    }
  },
  "state": {
    "kind": "succeeded",
    "word_timing": {
      "kind": "available",
      "unit": "microseconds_on_archived_pcm",
      "words": [
        {
          "ordinal": 0,
          "identity": {
            "attemptId": "att-1",
            "providerSpeakerId": "spk_0"
          },
          "text": "Hello",
          "start": 120000,
          "end": 480000
        },
        {
          "ordinal": 1,
          "identity": {
            "attemptId": "att-1",
            "providerSpeakerId": "spk_1"
          },
          "text": "there",
          "start": 500000,
          "end": 900000
        }
      ]
    }
  },
  "metadataPersisted": true,
  "automaticEligible": true
})json"},
        StoredBytesCase{"attempt_pending", pending_attempt_text, R"json({
  "schemaVersion": 1,
  "id": "att-2",
  "accountId": null,
  "sessionId": null,
  "flow": "retry",
  "archive": null,
  "clock": {
    "kind": "unavailable",
    "reason": "missing_clock"
  },
  "state": {
    "kind": "pending"
  },
  "metadataPersisted": false,
  "automaticEligible": false
})json"},
        StoredBytesCase{"attempt_succeeded_without_timing", succeeded_without_timing_text, R"json({
  "schemaVersion": 1,
  "id": "att-3",
  "accountId": null,
  "sessionId": null,
  "flow": "retry",
  "archive": null,
  "clock": {
    "kind": "unavailable",
    "reason": "archive_mismatch"
  },
  "state": {
    "kind": "succeeded",
    "word_timing": {
      "kind": "unavailable",
      "reason": "missing_word_timing"
    }
  },
  "metadataPersisted": false,
  "automaticEligible": false
})json"},
        StoredBytesCase{"attempt_no_audio", no_audio_attempt_text, R"json({
  "schemaVersion": 1,
  "id": "att-4",
  "accountId": null,
  "sessionId": null,
  "flow": "retry",
  "archive": null,
  "clock": {
    "kind": "unavailable",
    "reason": "missing_clock"
  },
  "state": {
    "kind": "no_audio"
  },
  "metadataPersisted": false,
  "automaticEligible": false
})json"},
        StoredBytesCase{"attempt_failed", failed_attempt_text, R"json({
  "schemaVersion": 1,
  "id": "att-5",
  "accountId": null,
  "sessionId": null,
  "flow": "retry",
  "archive": null,
  "clock": {
    "kind": "unavailable",
    "reason": "missing_clock"
  },
  "state": {
    "kind": "failed",
    "failed_chunks": 3
  },
  "metadataPersisted": false,
  "automaticEligible": false
})json"},
        StoredBytesCase{"attempt_pointer_eligible", eligible_pointer_text, R"json({
  "schemaVersion": 1,
  "attemptId": "att-1",
  "automaticEligible": true
})json"},
        StoredBytesCase{"attempt_pointer_plain", plain_pointer_text, R"json({
  "schemaVersion": 1,
  "attemptId": "att-2",
  "automaticEligible": false
})json"},
        StoredBytesCase{"recovery_receipt", receipt_text, R"json({
  "version": 1,
  "sessionId": "m1",
  "generation": 3,
  "pcmBytes": 3200,
  "transcriptLines": 2,
  "drainComplete": true,
  "pcmSha256": "pcm-sha",
  "transcriptSha256": "transcript-sha"
})json"},
        StoredBytesCase{"resource_snapshot_full", full_snapshot_text, R"json({"observedAtUnixMs":1714550400000,"sessionVolumeAvailableBytes":5000000000,"memorystatusVmPressureLevelRaw":-1,"swapTotalBytes":4096,"swapUsedBytes":1024,"swapAvailableBytes":3072,"processPeakResidentBytes":123456789})json"},
        StoredBytesCase{"resource_snapshot_empty", empty_snapshot_text, R"json({"observedAtUnixMs":null,"sessionVolumeAvailableBytes":null,"memorystatusVmPressureLevelRaw":null,"swapTotalBytes":null,"swapUsedBytes":null,"swapAvailableBytes":null,"processPeakResidentBytes":null})json"},
        StoredBytesCase{"recovery_save_statuses", save_statuses_text, R"json(["saved","incomplete","no_data","stale","invalid_checkpoint","io_failed","no_space","serialization_failed"])json"},
        StoredBytesCase{"batch_failures", batch_failures_text, R"json([
  {
    "flow": "finish",
    "chunk": 2,
    "totalChunks": 5,
    "bytes": 960000,
    "error": "asr-provider: 503 \"busy\""
  },
  {
    "flow": "retry",
    "chunk": 5,
    "totalChunks": 5,
    "bytes": 0,
    "error": ""
  }
])json"},
        StoredBytesCase{"batch_failures_empty", empty_batch_failures_text, R"json([])json"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvil::storage::record_bytes_test
