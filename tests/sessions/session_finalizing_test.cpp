// Writing a finished recording's results into the meeting: the transcript commit, the ready
// step with its attempt check, the suggested title; and the check that an attempt is still
// the meeting's current one.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/meeting_fixture.h"
#include "sessions/session_manager.h"
#include "storage/batch_attempt.h"
#include "storage/file_system_seam.h"
#include "support/run_task.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using testing::run;

class SessionFinalizingTest : public MeetingStoreTest {
 protected:
  SessionFinalizingTest() : manager(root()) {}

  // The meeting made the active one with `state` as its run state.
  void activate(const std::string& id, storage::SessionState state) {
    // The meeting has to be current before its run state can change. The state is then reached
    // through real steps, not set: Paused takes StartInNewMeeting and then Pause, Recording takes
    // the first step alone, and Idle takes none.
    run(manager.make_current_session(id));
    std::vector<RunStateChange> steps;
    if (state != storage::SessionState::Idle) steps.push_back(RunStateChange::StartInNewMeeting);
    if (state == storage::SessionState::Paused) steps.push_back(RunStateChange::Pause);
    if (state == storage::SessionState::Processing) steps.push_back(RunStateChange::Finish);
    if (state == storage::SessionState::Error) steps.push_back(RunStateChange::Fail);
    // A failed step ends this helper, not the test that called it.
    for (auto step : steps) ASSERT_TRUE(run(manager.change_run_state(step)));
  }
  // A pointer naming `attempt` and speaker names at `revision`.
  storage::BatchAttemptRef attempt_of(const std::string& id, const std::string& attempt, std::uint64_t revision = 0) {
    // Both files are overwritten on each call, so the result agrees with the disk again whatever
    // an earlier case did to them.
    write(folder(id) / "batch-attempt.json",
          R"({"schemaVersion":1,"attemptId":")" + attempt + R"(","automaticEligible":false})");
    write(data(id) / "speaker_names.json",
          R"({"schemaVersion":1,"revision":)" + std::to_string(revision) + R"(,"assignments":[]})");
    // Each field matches what was just written, so a test can spoil one side, the reference or a
    // file, and know which difference was noticed.
    storage::BatchAttemptRef ref;
    ref.session_id = id;
    ref.session_dir = folder(id);
    ref.storage_root = dir() / "sessions";
    ref.account_id = kUser;
    ref.attempt_id = attempt;
    ref.speaker_revision = revision;
    return ref;
  }
  std::vector<todos::IpcTodoItem> one_todo() {
    todos::IpcTodoItem item;
    item.id = "t1";
    item.description = "Send the recap";
    return {item};
  }

  // Works on the same root as the fixture's file helpers, so what it stores can be read back
  // directly.
  SessionManager manager;
};

TEST_F(SessionFinalizingTest, FinalizeEdgeCases) {
  struct Case {
    const char* name;
    // When false, a second meeting is made current instead and the run state belongs to that one.
    bool active;
    // The state in the manager, which is separate from the state stored in the record.
    storage::SessionState run_state;
    // When true, the attempt handed in is no longer the one the pointer file names.
    bool superseded;
    bool ready;                          // answered a meeting, written ready
    storage::SessionState run_state_after;
  };
  // The stored record becomes ready in every case but the superseded one. The run state follows
  // only from Processing, and only if the finished meeting is the active one; Paused and Error
  // stay as they are.
  const Case cases[] = {
      {"active and processing", true, storage::SessionState::Processing, false, true, storage::SessionState::Ready},
      {"active and paused keeps paused", true, storage::SessionState::Paused, false, true, storage::SessionState::Paused},
      {"active and in error keeps error", true, storage::SessionState::Error, false, true, storage::SessionState::Error},
      {"not the active meeting", false, storage::SessionState::Processing, false, true, storage::SessionState::Processing},
      {"superseded attempt", true, storage::SessionState::Processing, true, false, storage::SessionState::Processing},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new id per round, because all rounds share one manager and one store.
    const std::string id = "m" + std::to_string(++n);
    make_meeting(id, storage::SessionState::Processing);
    const std::string other = id + "-other";
    make_meeting(other, storage::SessionState::Idle);
    activate(c.active ? id : other, c.run_state);
    // Kept as bytes, so that even a rewrite with a new time would show in the superseded case.
    const auto record_before = read(folder(id) / "session.json");
    std::optional<storage::BatchAttemptRef> origin;
    if (c.superseded) {
      origin = attempt_of(id, "attempt-a");
      // attempt_of() has just written a pointer to attempt-a; this replaces it, which leaves the
      // reference out of date.
      write(folder(id) / "batch-attempt.json", R"({"schemaVersion":1,"attemptId":"attempt-b","automaticEligible":false})");
    }
    // The list may still hold an item from an earlier round, so the inactive case compares with
    // this size and not with zero.
    auto todos_before = run(manager.active_todos());
    // An empty origin means there is no attempt to compare, and the step goes ahead.
    auto answer = run(manager.finalize_session_ready(id, one_todo(), origin));
    ASSERT_TRUE(answer) << answer.error().message();
    // A superseded attempt is not an error: the outer result succeeds and the inner optional is
    // empty.
    EXPECT_EQ(answer->has_value(), c.ready);
    EXPECT_EQ(run(manager.current_session_state()), c.run_state_after);
    if (c.ready) {
      EXPECT_EQ((*answer)->state, storage::SessionState::Ready);
      EXPECT_EQ(load_session_metadata(root(), id)->state, storage::SessionState::Ready);
      EXPECT_TRUE(fs::exists(data(id) / "todos.json"));
      EXPECT_EQ(run(manager.active_todos()).size(), c.active ? 1u : todos_before.size());
    } else {
      EXPECT_FALSE(fs::exists(data(id) / "todos.json"));
      EXPECT_EQ(read(folder(id) / "session.json"), record_before);
    }
  }
}

TEST_F(SessionFinalizingTest, ASuggestedNameReplacesOnlyAProvisionalOrPlaceholderNameThatDiffers) {
  struct Case {
    const char* name;
    const char* suggestion;
    std::string stored;
    bool provisional;
    // Empty when the suggestion must be ignored.
    std::optional<std::string> renamed_to;
  };
  // A placeholder name may be replaced even when it is not marked provisional. A suggestion equal
  // to the name, or one that cleans to nothing such as a pair of empty quotes, is dropped although
  // the name is provisional.
  const Case cases[] = {
      {"provisional", "Budget review.", "Standup", true, "Budget review"},
      {"placeholder", "Budget review", "Meeting 2026-03-01 10:00", false, "Budget review"},
      {"chosen by the user", "Budget review", "Standup", false, std::nullopt},
      {"equal to the name", "Standup", "Standup", true, std::nullopt},
      {"nothing left after cleaning", "  \"\" ", "Standup", true, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "n" + std::to_string(++n);
    auto record = make_meeting(id, storage::SessionState::Ready);
    record.name = c.stored;
    record.name_is_provisional = c.provisional;
    ASSERT_TRUE(save_session_metadata(root(), record));
    // A dropped suggestion must not rewrite the record at all, so the bytes are compared.
    const auto before = read(folder(id) / "session.json");
    auto answer = run(manager.apply_suggested_session_name(id, c.suggestion));
    ASSERT_TRUE(answer) << answer.error().message();
    if (c.renamed_to) {
      ASSERT_TRUE(answer->has_value());
      EXPECT_EQ((*answer)->name, *c.renamed_to);
      // Once applied, the name is no longer provisional, so a later suggestion does not replace it
      // in turn.
      EXPECT_FALSE(load_session_metadata(root(), id)->name_is_provisional);
    } else {
      EXPECT_FALSE(answer->has_value());
      EXPECT_EQ(read(folder(id) / "session.json"), before);
    }
  }
}

class RefusingRename : public storage::FileSystemSeam {
 public:
  // Fails whatever the paths are, so no file can be put in place by a rename while this is active.
  std::error_code rename(const fs::path&, const fs::path&) override {
    return std::make_error_code(std::errc::no_space_on_device);
  }
};

TEST_F(SessionFinalizingTest, AFailedCommitLeavesTheInMemoryTranscriptAsItWas) {
  make_meeting("m1", storage::SessionState::Processing);
  activate("m1", storage::SessionState::Processing);
  // Gives memory and disk a known content, the line "first", for the failed commit to leave alone.
  auto committed = run(manager.commit_transcript_speaker_state("m1", {line("1", "first")}));
  ASSERT_TRUE(committed) << committed.error().message();
  EXPECT_TRUE(committed->was_active);
  ASSERT_EQ(committed->speaker_lines.size(), 1u);
  {
    // The inner block ends the refusal before the files are read back, and the scope declared
    // second goes before the object it uses.
    RefusingRename refusing;
    storage::ScopedFileSystemSeam seam(refusing);
    EXPECT_FALSE(run(manager.commit_transcript_speaker_state("m1", {line("2", "second")})));
  }
  const auto held = run(manager.active_transcript());
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].text, "first");
  // Compares disk with memory: after the failure both must still hold the first commit.
  EXPECT_EQ(*storage::parse_transcript_lines(read(data("m1") / "transcript.json")), held);
}

TEST_F(SessionFinalizingTest, ACommitOverAnEarlierTranscriptRaisesTheSpeakerRevision) {
  make_meeting("m1", storage::SessionState::Processing);
  ASSERT_TRUE(run(manager.commit_transcript_speaker_state("m1", {line("1", "first", "A")})));
  // The first commit had no earlier transcript to replace, so no speaker names file is made for
  // it.
  EXPECT_FALSE(fs::exists(data("m1") / "speaker_names.json"));
  const auto stored = *storage::parse_transcript_lines(read(data("m1") / "transcript.json"));
  ASSERT_TRUE(stored[0].speaker_identity);
  EXPECT_EQ(stored[0].speaker_identity->provider_speaker_id, "A");
  // The text changes and the label A is gone, so this commit replaces an earlier transcript and
  // takes the revision to 1.
  ASSERT_TRUE(run(manager.commit_transcript_speaker_state("m1", {line("1", "changed")})));
  EXPECT_NE(read(data("m1") / "speaker_names.json").find(R"("revision":1)"), std::string::npos);
  // The same lines again change nothing about the speakers.
  const auto names = read(data("m1") / "speaker_names.json");
  ASSERT_TRUE(run(manager.commit_transcript_speaker_state("m1", {line("1", "changed")})));
  EXPECT_EQ(read(data("m1") / "speaker_names.json"), names);
}

// Lines that carry only a speaker label get one fresh attempt id per commit, shared by all of
// them; a line that has its identity keeps it.
TEST_F(SessionFinalizingTest, TheLabelOnlyLinesOfOneCommitShareOneFreshAttempt) {
  make_meeting("m1", storage::SessionState::Processing);
  auto identified = line("4", "known", "B");
  // Has both a label and a full identity, which sets it apart from the three lines that carry a
  // label only.
  identified.speaker_identity = storage::SpeakerIdentity{"kept", "B"};
  // Commits all four lines and returns the attempt ids as stored. The text differs between calls,
  // so the second commit is a real change.
  auto attempts_of_commit = [&](const std::string& text) {
    EXPECT_TRUE(run(manager.commit_transcript_speaker_state(
        "m1", {line("1", text, "A"), line("2", text, "B"), line("3", text, "A"), identified})));
    std::vector<std::string> attempts;
    const auto lines = storage::parse_transcript_lines(read(data("m1") / "transcript.json"));
    EXPECT_TRUE(lines);
    // EXPECT does not stop the function, so this return keeps the loop from using a result that is
    // not there.
    if (!lines) return attempts;
    for (const auto& stored : *lines) {
      attempts.push_back(stored.speaker_identity ? stored.speaker_identity->attempt_id : "");
    }
    return attempts;
  };
  const auto first = attempts_of_commit("one");
  // Stops the test here if lines are missing, because the checks below index into the list.
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].size(), 36u);
  EXPECT_EQ(first[1], first[0]);
  EXPECT_EQ(first[2], first[0]);
  EXPECT_EQ(first[3], "kept");
  const auto second = attempts_of_commit("two");
  // Only the lines without an identity are given an id again, so a second commit brings a new one.
  EXPECT_NE(second[0], first[0]);
  EXPECT_EQ(second[1], second[0]);
}

TEST_F(SessionFinalizingTest, AnAttemptIsCurrentOnlyWhileEverythingStillNamesIt) {
  make_meeting("m1", storage::SessionState::Processing);
  struct Case {
    const char* name;
    // Runs after the reference and its files have been set up to agree, and breaks one thing in
    // either of them.
    std::function<void(storage::BatchAttemptRef&)> change;
    bool current;
  };
  const Case cases[] = {
      {"unchanged", [](storage::BatchAttemptRef&) {}, true},
      {"another meeting id", [](storage::BatchAttemptRef& ref) { ref.session_id = "m2"; }, false},
      {"pointer names another attempt",
       [this](storage::BatchAttemptRef&) {
         write(folder("m1") / "batch-attempt.json", R"({"schemaVersion":1,"attemptId":"b","automaticEligible":false})");
       },
       false},
      {"schemaVersion 2",
       [this](storage::BatchAttemptRef&) {
         write(folder("m1") / "batch-attempt.json", R"({"schemaVersion":2,"attemptId":"a","automaticEligible":false})");
       },
       false},
      {"automaticEligible true",
       [this](storage::BatchAttemptRef&) {
         write(folder("m1") / "batch-attempt.json", R"({"schemaVersion":1,"attemptId":"a","automaticEligible":true})");
       },
       false},
      {"a key given twice",
       [this](storage::BatchAttemptRef&) {
         // Both values are the same and right, yet the repeated key alone makes the pointer
         // unusable.
         write(folder("m1") / "batch-attempt.json",
               R"({"schemaVersion":1,"attemptId":"a","attemptId":"a","automaticEligible":false})");
       },
       false},
      {"speaker revision moved on",
       [this](storage::BatchAttemptRef&) {
         // The reference was made at revision 3, so a file at 4 means the speaker names changed
         // since.
         write(data("m1") / "speaker_names.json", R"({"schemaVersion":1,"revision":4,"assignments":[]})");
       },
       false},
      {"no pointer", [this](storage::BatchAttemptRef&) { fs::remove(folder("m1") / "batch-attempt.json"); }, false},
      {"meeting folder reached through a link",
       [this](storage::BatchAttemptRef& ref) {
         // The link leads to the right folder with the right files; what is refused is the way
         // there.
         fs::create_directory_symlink(folder("m1"), dir() / "link");
         ref.session_dir = dir() / "link";
       },
       false},
      {"another account", [](storage::BatchAttemptRef& ref) { ref.account_id = 8; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes both files afresh, which undoes the previous case, including the one that removed the
    // pointer.
    auto ref = attempt_of("m1", "a", 3);
    c.change(ref);
    // Taken by the caller and held during the whole check, so the speaker files cannot change
    // under it by code that uses the same lock.
    std::lock_guard lock(storage::speaker_storage_lock());
    EXPECT_EQ(batch_attempt_is_current(ref, root(), "m1"), c.current);
    // Removes the link and not the folder behind it, and does nothing in the rounds that made no
    // link.
    fs::remove(dir() / "link");
  }
}

TEST_F(SessionFinalizingTest, ThePointerReaderRefusesWhatIsNotAPointer) {
  make_meeting("m1", storage::SessionState::Ready);
  const auto path = folder("m1") / "batch-attempt.json";
  // No file yet, so the reader gives an empty result and does not throw.
  EXPECT_FALSE(storage::read_batch_attempt_pointer(path));
  write(path, R"({"schemaVersion":1,"attemptId":"a","automaticEligible":false})");
  EXPECT_EQ(storage::read_batch_attempt_pointer(path), (storage::BatchAttemptPointer{1, "a", false}));
  // Every key is required: without automaticEligible the file is no pointer, and no default is
  // filled in.
  write(path, R"({"schemaVersion":1,"attemptId":"a"})");
  EXPECT_FALSE(storage::read_batch_attempt_pointer(path));
  // One byte more than the limit.
  write(path, std::string(storage::kBatchAttemptPointerLimit + 1, ' '));
  EXPECT_FALSE(storage::read_batch_attempt_pointer(path));
  // The name must be free, because creating a link over an existing file throws.
  fs::remove(path);
  write(folder("m1") / "real.json", R"({"schemaVersion":1,"attemptId":"a","automaticEligible":false})");
  // The target holds a valid pointer, so the refusal can only be due to the link.
  fs::create_symlink(folder("m1") / "real.json", path);
  EXPECT_FALSE(storage::read_batch_attempt_pointer(path));
}

}  // namespace
}  // namespace quorvil::sessions
