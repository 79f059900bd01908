// Committing a whole-meeting transcription attempt: only the attempt the meeting's pointer
// names, over the speaker names it began with, is written; every refusal leaves each file of
// the meeting as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>

#include "core/sha256.h"
#include "sessions/session_manager.h"
#include "settings/meeting_locale.h"
#include "storage/speaker_names.h"
#include "summary/reference_tags.h"
#include "summary/summary_document_loader.h"
#include "summary/summary_publication.h"
#include "summary/summary_rendering.h"
#include "summary/transcript_evidence.h"
#include "support/log_capture.h"
#include "support/meeting_fixture.h"
#include "support/run_task.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using testing::run;

// Each test starts from meeting m1 in Processing with one live transcript line, "hello world". A
// test puts a pointer on disk through attempt(), adjusts the attempt or the meeting's files,
// commits, and then checks the outcome against what the folder holds.
class BatchCommitTest : public MeetingStoreTest {
 protected:
  // The base class is built before the members, so root() can already be used for the manager.
  BatchCommitTest() : manager(root()) {
    make_meeting(kId, storage::SessionState::Processing);
    write_realtime_transcript(kId, {line("live-1", "hello world")});
  }

  // An attempt recorded for the meeting, named by its pointer unless `pointer` says otherwise.
  std::shared_ptr<FinishedBatchAttempt> attempt(const std::string& id, std::string pointer) {
    // The pointer goes to disk while the attempt stays in memory, so a test can make the two
    // disagree: attempt("att", pointer_to("other")) is an attempt the meeting does not name.
    write(folder(kId) / "batch-attempt.json", pointer);
    auto out = std::make_shared<FinishedBatchAttempt>();
    out->record.id = id;
    out->record.flow = "finish";
    out->origin = BatchAttemptOrigin{storage::StorageRoot::account(kUser, account_folder(kUser)), folder(kId), kId};
    return out;
  }
  // pointer_to("att") gives {"schemaVersion":1,"attemptId":"att","automaticEligible":false}. The
  // id is pasted in unescaped, so it must not hold quotes or backslashes.
  static std::string pointer_to(const std::string& id, int version = 1, bool eligible = false) {
    return R"({"schemaVersion":)" + std::to_string(version) + R"(,"attemptId":")" + id +
           R"(","automaticEligible":)" + (eligible ? "true" : "false") + "}";
  }
  // One line with a speaker label bound to the given attempt and one with neither label nor
  // identity, so a commit meets both kinds.
  std::vector<storage::TranscriptLine> lines_of(const std::string& attempt_id) {
    auto first = line("b-0", "Hello there.", "speaker_0");
    first.speaker_identity = storage::SpeakerIdentity{attempt_id, "speaker_0"};
    return {first, line("b-1", "No speaker")};
  }
  // The digest of every file of the meeting folder, by relative path.
  std::map<std::string, std::string> digests() {
    // Two of these maps are equal when no file was added, removed or altered. Directories are left
    // out, so a new empty one goes unnoticed.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder(kId))) {
      if (entry.is_regular_file()) {
        out[fs::relative(entry.path(), folder(kId)).string()] = core::sha256_hex(read(entry.path()));
      }
    }
    return out;
  }
  BatchCommitOutcome commit(std::shared_ptr<FinishedBatchAttempt> a, std::vector<storage::TranscriptLine> lines,
                            bool live_fallback = false) {
    // A refusal such as Superseded is an outcome and passes here, while an error fails the test
    // and yields a default outcome. Tests that expect an error call commit_batch_attempt
    // themselves.
    auto done = run(manager.commit_batch_attempt(std::move(a), std::move(lines), live_fallback, false));
    EXPECT_TRUE(done) << (done ? "" : done.error().message());
    return done ? *done : BatchCommitOutcome{};
  }

  static inline const std::string kId = "m1";
  SessionManager manager;
};

TEST_F(BatchCommitTest, RefusedAttemptsWriteNothing) {
  struct Case {
    const char* name;
    std::string pointer;
    bool origin;
    BatchCommitOutcome::Kind kind;
  };
  const std::vector<Case> cases = {
      {"no origin", pointer_to("att"), false, BatchCommitOutcome::Kind::NoOrigin},
      {"another attempt", pointer_to("other"), true, BatchCommitOutcome::Kind::Superseded},
      {"another version", pointer_to("att", 2), true, BatchCommitOutcome::Kind::Superseded},
      {"eligible for automatic naming", pointer_to("att", 1, true), true, BatchCommitOutcome::Kind::Superseded},
      {"unreadable pointer", "{", true, BatchCommitOutcome::Kind::Superseded},
  };
  for (const auto& c : cases) {
    auto a = attempt("att", c.pointer);
    // The pointer still names this attempt, so the missing origin alone brings the refusal.
    if (!c.origin) a->origin.reset();
    // Taken after attempt() has written the pointer, or that write would show up as a change.
    const auto before = digests();
    const auto outcome = commit(a, lines_of("att"));
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    EXPECT_EQ(digests(), before) << c.name;
  }
}

TEST_F(BatchCommitTest, ASpeakerEditDuringTheUploadWins) {
  auto a = attempt("att", pointer_to("att"));
  // The attempt began at revision 0 and the file written below says 1. The pointer still matches,
  // so the refusal comes from the revision.
  a->base_speaker_revision = 0;
  // The user renamed a speaker while the audio was on its way.
  write(data(kId) / "speaker_names.json", R"({"schemaVersion":1,"revision":1,"assignments":[]})");
  const auto before = digests();
  EXPECT_EQ(commit(a, lines_of("att")).kind, BatchCommitOutcome::Kind::SpeakerStateChanged);
  EXPECT_EQ(digests(), before);
}

TEST_F(BatchCommitTest, ACommitWritesTheTranscriptAndMovesTheSpeakerNamesOn) {
  write(data(kId) / "transcript.json", "[]");
  auto a = attempt("att", pointer_to("att"));
  a->batch_words = R"({"attemptId":"att","words":[]})";
  a->clears_failures = true;
  // The attempt has clears_failures set, so the commit has to delete this file.
  write(data(kId) / "batch_failures.json", "[]");
  const auto outcome = commit(a, lines_of("att"));
  ASSERT_EQ(outcome.kind, BatchCommitOutcome::Kind::Committed);
  ASSERT_TRUE(outcome.record);
  EXPECT_TRUE(outcome.record->transcript_markdown_refreshed);
  // No speaker names were on disk before; the commit itself moves the revision from 0 to 1.
  EXPECT_EQ(outcome.record->names.revision, 1u);
  auto stored = storage::parse_transcript_lines(read(data(kId) / "transcript.json"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, lines_of("att"));
  EXPECT_EQ(read(data(kId) / "batch_words.json"), R"({"attemptId":"att","words":[]})");
  EXPECT_FALSE(fs::exists(data(kId) / "batch_failures.json"));
  EXPECT_TRUE(fs::exists(folder(kId) / "transcript.md"));

  // The same attempt over another transcript needs a new attempt; nothing is written.
  const auto before = digests();
  // The first commit raised the revision to 1. Matching it here rules out a changed speaker state,
  // so the changed text is what gets refused.
  a->base_speaker_revision = 1;
  auto other = lines_of("att");
  other[0].text = "Changed";
  auto refused = run(manager.commit_batch_attempt(a, other, false, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Storage error: Invalid path: " + std::string(kChangedEvidenceNeedsNewAttempt));
  EXPECT_EQ(digests(), before);
}

TEST_F(BatchCommitTest, LinesOfAnotherAttemptAreRefusedUnlessTheyAreTheLiveFallback) {
  auto a = attempt("att", pointer_to("att"));
  // These identities say someone-else while the attempt is att. The same lines are refused as a
  // batch result and accepted further down as the live fallback.
  auto foreign = lines_of("someone-else");
  const auto before = digests();
  auto refused = run(manager.commit_batch_attempt(a, foreign, false, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Storage error: Invalid path: " + std::string(kBatchMismatchedIdentity));
  EXPECT_EQ(digests(), before);
  EXPECT_EQ(commit(a, foreign, true).kind, BatchCommitOutcome::Kind::Committed);

  // A speaker label needs the identity of this attempt; a line with neither passes.
  auto unlabelled = lines_of("att");
  // The speaker_0 label stays on the line; its identity alone is taken away.
  unlabelled[0].speaker_identity.reset();
  auto again = attempt("att-2", pointer_to("att-2"));
  // The fallback commit above moved the revision to 1.
  again->base_speaker_revision = 1;
  const auto labelled_before = digests();
  auto unbound = run(manager.commit_batch_attempt(again, unlabelled, false, false));
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().message(), "Storage error: Invalid path: " + std::string(kBatchMismatchedIdentity));
  EXPECT_EQ(digests(), labelled_before);
}

TEST_F(BatchCommitTest, AFailingTranscriptMarkdownStillCommits) {
  // A directory in the file's place makes writing transcript.md fail. The transcript itself is
  // still stored, and the outcome reports the failed Markdown through its flag.
  fs::create_directories(folder(kId) / "transcript.md");
  const auto outcome = commit(attempt("att", pointer_to("att")), lines_of("att"));
  ASSERT_EQ(outcome.kind, BatchCommitOutcome::Kind::Committed);
  EXPECT_FALSE(outcome.record->transcript_markdown_refreshed);
  EXPECT_TRUE(fs::exists(data(kId) / "transcript.json"));
}

TEST_F(BatchCommitTest, AFailingWordCacheOnlyWarns) {
  // A directory blocks the path of the word cache. The names and transcript read back at the end
  // show that this failure undid neither.
  fs::create_directories(data(kId) / "batch_words.json");
  auto a = attempt("att", pointer_to("att"));
  a->batch_words = R"({"attemptId":"att","words":[]})";
  testing::LogCapture logs;
  const auto outcome = commit(a, lines_of("att"));
  ASSERT_EQ(outcome.kind, BatchCommitOutcome::Kind::Committed);
  EXPECT_TRUE(logs.contains("Batch word cache unavailable after commit error="));
  auto names = storage::load_speaker_names(root(), kId);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->revision, 1u);
  auto stored = storage::parse_transcript_lines(read(data(kId) / "transcript.json"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, lines_of("att"));
}

TEST_F(BatchCommitTest, ASpeakerRevisionAtItsLimitRefusesTheCommit) {
  // 18446744073709551615 is the largest 64-bit unsigned value, so one more would wrap to 0. The
  // attempt's base is set to the same number, which makes the revisions agree and leaves the
  // exhausted counter as the reason for the refusal.
  write(data(kId) / "speaker_names.json", R"({"schemaVersion":1,"revision":18446744073709551615,"assignments":[]})");
  auto a = attempt("att", pointer_to("att"));
  a->base_speaker_revision = std::numeric_limits<std::uint64_t>::max();
  const auto before = digests();
  auto refused = run(manager.commit_batch_attempt(a, lines_of("att"), false, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Storage error: Invalid path: Speaker revision exhausted");
  EXPECT_EQ(digests(), before);
}

TEST_F(BatchCommitTest, TheSummaryIsPublishedAgainOverTheNewTranscript) {
  const storage::SpeakerIdentity host{"live-attempt", "speaker_9"};
  auto live = line("live-1", "hello world");
  live.speaker_identity = host;
  write_realtime_transcript(kId, {live});
  storage::SpeakerNames names;
  names.assignments = {storage::SpeakerAssignment{host, storage::DecisionKind::Manual, "Ann", std::nullopt}};
  write(data(kId) / "speaker_names.json", storage::serialize_speaker_names(names));
  std::string tag = summary::speaker_reference_tag(host);
  // Puts a fallback wording inside the tag, just before its last character. The summary first
  // shows the assigned name, Ann, and after the commit this wording.
  tag.insert(tag.size() - 1, "|The host");
  const storage::StorageRoot store = storage::StorageRoot::account(kUser, account_folder(kUser));
  ASSERT_TRUE(summary::create_summary_document(store, kId, "## Summary\n- " + tag + " opened.\n", {}, names, {live}));
  ASSERT_NE(read(folder(kId) / "summary.md").find("Ann opened."), std::string::npos);
  // Kept to show that publishing again leaves this record alone: it describes the live transcript
  // the summary was written from, not the one committed below.
  const auto made_from = read(data(kId) / "summary_transcript_evidence.json");

  // The new lines speak as speaker_0 of att, so speaker_9 of live-attempt no longer occurs in the
  // transcript.
  const auto outcome = commit(attempt("att", pointer_to("att")), lines_of("att"));
  ASSERT_EQ(outcome.kind, BatchCommitOutcome::Kind::Committed);
  EXPECT_TRUE(outcome.record->summary_evidence_changed);
  // Ann no longer speaks in the new transcript: the summary falls back to its own wording and
  // still names the transcript it was made from.
  const auto summary_text = read(folder(kId) / "summary.md");
  EXPECT_NE(summary_text.find("The host opened."), std::string::npos) << summary_text;
  EXPECT_EQ(read(data(kId) / "summary_transcript_evidence.json"), made_from);
  // Two separate checks: the load must succeed, and it must also have found a document.
  auto document = summary::load_summary_document(store, kId);
  ASSERT_TRUE(document);
  EXPECT_TRUE(*document);
}

TEST_F(BatchCommitTest, ASummaryWithoutDocumentKeepsTheTranscriptItWasMadeFrom) {
  // Here the meeting has the summary text but no document behind it. The commit has to write the
  // evidence itself, and the expected digest is that of the live line "hello world", not of the
  // lines being committed.
  write(folder(kId) / "summary.md", "## Summary\n- We said hello.\n");
  const auto outcome = commit(attempt("att", pointer_to("att")), lines_of("att"));
  ASSERT_EQ(outcome.kind, BatchCommitOutcome::Kind::Committed);
  EXPECT_TRUE(outcome.record->summary_evidence_changed);
  EXPECT_EQ(read(data(kId) / "summary_transcript_evidence.json"),
            summary::transcript_evidence_text(summary::transcript_evidence_digest({line("live-1", "hello world")})));
}

TEST_F(BatchCommitTest, TheDetectedLanguageBecomesTheSummaryLocaleAndItsFailureOnlyWarns) {
  auto a = attempt("att", pointer_to("att"));
  // The three-letter code fra ends up as the two-letter locale fr.
  a->asr_language = "fra";
  ASSERT_EQ(commit(a, lines_of("att")).kind, BatchCommitOutcome::Kind::Committed);
  EXPECT_EQ(settings::load_meeting_locale(root(), kId).summary_locale, "fr");

  // A locale file that cannot be replaced does not stop the commit.
  fs::remove(data(kId) / "meeting-locale.json");
  // A directory cannot be created over an existing file, which is why the locale file from the
  // first commit is removed beforehand.
  fs::create_directories(data(kId) / "meeting-locale.json");
  testing::LogCapture logs;
  auto again = attempt("att-2", pointer_to("att-2"));
  // The first commit left the names at revision 1, and an attempt with another base would be
  // refused as a changed speaker state.
  again->base_speaker_revision = 1;
  again->asr_language = "de";
  const auto outcome = commit(again, lines_of("att-2"));
  ASSERT_EQ(outcome.kind, BatchCommitOutcome::Kind::Committed);
  EXPECT_TRUE(logs.contains("ASR language cache unavailable after commit error="));
  auto stored = storage::parse_transcript_lines(read(data(kId) / "transcript.json"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, lines_of("att-2"));
}

}  // namespace
}  // namespace quorvil::sessions
