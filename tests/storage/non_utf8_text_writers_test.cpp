// Text that is not UTF-8 (a file name in Latin-1, an error page in another encoding) handed to
// the writers of a meeting's to-dos, correction notes and transcription attempts: each answers
// an error that says where the text is, and the meeting's files stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "batch_transcription/batch_failures.h"
#include "meeting_vocabulary/context_correction.h"
#include "storage/batch_attempt_record.h"
#include "support/meeting_fixture.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;

// The literal is split because a hex escape takes in all hex digits that follow it, so the c of
// "ck" would be read as part of \xE9. In UTF-8 an E9 byte must be followed by two continuation
// bytes, and 'c' is not one.
constexpr std::string_view kLatin1Deck = "/m/d\xE9" "ck.pptx";

class NonUtf8TextWritersTest : public sessions::MeetingStoreTest {
 protected:
  // Gives the meeting valid files up front, so a writer that truncates or replaces one before it
  // checks its text shows up as changed bytes.
  NonUtf8TextWritersTest() {
    make_meeting("m1", SessionState::Ready);
    write(data("m1") / "todos.json", "[]");
    write(data("m1") / "correction_notes.json", "[]");
    write(folder("m1") / "batch-attempt.json", R"({"schemaVersion":1,"attemptId":"a0","automaticEligible":false})");
    write(data("m1") / "batch_failures.json", "[]");
  }

  // Every file of the meeting with its bytes.
  std::map<std::string, std::string> meeting_files() const {
    // Keyed by path, so two snapshots compare equal whatever order the directory iterator yields,
    // while an added, removed or rewritten file makes them differ. Directories are skipped, so an
    // empty folder left behind goes unnoticed.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder("m1"))) {
      if (entry.is_regular_file()) files[entry.path().string()] = read(entry.path());
    }
    return files;
  }
};

// Everything but the word's text is plain ASCII, so a refusal can point nowhere but at
// words/0/text. The id "a1" must match the file name a1.json that the test expects in the error.
BatchAttemptRecord attempt_with_word(std::string text) {
  BatchAttemptRecord record;
  record.id = "a1";
  record.session_id = "m1";
  record.flow = "finish";
  record.state.kind = AttemptState::Kind::Succeeded;
  record.state.word_timing.available = true;
  record.state.word_timing.words = {WordInterval{0, SpeakerIdentity{"a1", "speaker_0"}, std::move(text), 0, 400000}};
  return record;
}

TEST_F(NonUtf8TextWritersTest, EachWriterAnswersWhereTheTextIsAndWritesNothing) {
  todos::IpcTodoItem deck = todos::new_todo_item("t1", "Update the deck");
  deck.target_files = std::vector<std::string>{std::string(kLatin1Deck)};
  vocabulary::CorrectionNote note{"cloudbench", "Clawbench", "slides", std::string("the cl\xF6udbench demo"),
                                  std::nullopt};
  const fs::path records = data("m1") / "batch-attempts" / "a1.json";

  // The lambdas turn either outcome into one string: a write that wrongly succeeds answers
  // "written" and fails the comparison with a readable value. They capture by reference, so deck
  // and note must outlive the loop below.
  const struct {
    const char* writer;
    std::function<std::string()> write;
    std::string error;
  } cases[] = {
      {"to-dos",
       [&] {
         auto saved = todos::save_todos(root(), "m1", {deck});
         return saved ? std::string("written") : saved.error().message();
       },
       "JSON error: the text at /0/targetFiles/0 is not valid UTF-8"},
      {"correction notes",
       [&] {
         auto applied = meeting_vocabulary::apply_context_correction(root(), std::nullopt, "m1", {note}, {});
         return applied ? std::string("written") : applied.error().message();
       },
       "JSON error: the text at /0/example_context is not valid UTF-8"},
      {"batch attempt record",
       [&] {
         // C3 opens a two-byte sequence, and the 'g' after it cannot complete one.
         auto written = write_batch_attempt_record(data("m1"), attempt_with_word("bud\xC3get"));
         return written ? std::string("written") : written.error().message;
       },
       "Could not write " + records.string() + ": the text at /state/word_timing/words/0/text is not valid UTF-8"},
      {"batch attempt pointer",
       [&] {
         auto written = write_batch_attempt_pointer(folder("m1"), BatchAttemptPointer{1, "a\xFF", false});
         return written ? std::string("written") : written.error().message;
       },
       "Could not write " + (folder("m1") / "batch-attempt.json").string() +
           ": the text at /attemptId is not valid UTF-8"},
      {"batch failures",
       [&] {
         auto entry = batch_transcription::batch_failure_entry("finish", 1, 2, 512, "HTTP 502: \xFE\xFF gateway");
         auto saved = batch_transcription::save_batch_failures(root(), "m1", {entry});
         return saved ? std::string("written") : saved.error().message;
       },
       "JSON error: the text at /0/error is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    // Taken anew for each case, so a changed file is blamed on the writer that changed it.
    const auto before = meeting_files();
    std::string answered;
    // If a writer throws, answered stays empty, the next check fails as well, and the loop still
    // goes on to the remaining writers.
    EXPECT_NO_THROW(answered = c.write());
    EXPECT_EQ(answered, c.error);
    EXPECT_EQ(meeting_files(), before);
  }
}

}  // namespace
}  // namespace quorvil::storage
