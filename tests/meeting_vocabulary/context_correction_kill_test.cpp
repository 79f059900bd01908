// A process killed at any moment of the context-correction flow leaves every file of the
// meeting whole: the notes and the term list parse, and transcript.md, todos.md and
// summary.md are each one complete rendering. QUORVIL_CONTEXT_CORRECTION_KILLS sets the
// number of kills (50 for the full loop; `make test` runs 20).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>

#include "meeting_vocabulary/context_correction.h"
#include "summary/summary_citations.h"
#include "support/child_output.h"
#include "support/meeting_fixture.h"
#include "todos/todo_store.h"
#include "vocabulary/session_vocabulary.h"

namespace quorvil::meeting_vocabulary {
namespace {

// atoi gives 0 for text without digits, and the test then runs no round at all.
int kill_rounds() {
  const char* text = std::getenv("QUORVIL_CONTEXT_CORRECTION_KILLS");
  return text ? std::atoi(text) : 20;
}

// The misheard word is the same in both corrections, so the second one competes with the first
// note for "cloudbench" instead of adding another.
vocabulary::CorrectionNote spelling(std::string corrected) {
  vocabulary::CorrectionNote note;
  note.original = "cloudbench";
  note.corrected = std::move(corrected);
  note.reason = "deck";
  note.vocabulary = vocabulary::NoteVocabularyKind::Term;
  return note;
}

class ContextCorrectionKillTest : public sessions::MeetingStoreTest {
 protected:
  // Built once per child and still holding the misheard word, so each correction starts from the
  // same text and not from what the previous one wrote.
  speaker_evidence::SpeakerState snapshot() {
    speaker_evidence::SpeakerState state;
    state.lines = {line("l1", "cloudbench ships", "Ana")};
    state.summary_text = "- cloudbench ships\n";
    return state;
  }

  // Corrections with one spelling, then the other, until killed; one byte after each.
  [[noreturn]] void correct_forever(int progress) {
    const auto state = snapshot();
    // Step 0 writes "Clawbench", step 1 "CloudBench", and so on in turn. The changing text gives a
    // kill two different renderings to fall between.
    for (int step = 0;; ++step) {
      (void)apply_context_correction(root(), std::nullopt, "m1", {spelling(step % 2 ? "CloudBench" : "Clawbench")},
                                     state);
      // The byte reports that one whole correction has returned. When it cannot be written the
      // child leaves through _exit, which skips the destructors and exit handlers of the forked
      // test process, so the child does not clean up the parent's fixture.
      if (::write(progress, "x", 1) != 1) ::_exit(1);
    }
  }
};

TEST_F(ContextCorrectionKillTest, AKilledCorrectionLeavesEveryFileWhole) {
  make_meeting("m1", storage::SessionState::Ready);
  todos::IpcTodoItem todo;
  todo.id = "t1";
  todo.description = "Demo cloudbench";
  todo.created_at = "c";
  ASSERT_TRUE(todos::save_todos(root(), "m1", {todo}));
  write(data("m1") / "summary_citations.json",
        R"({"items":[{"bulletText":"cloudbench ships","lineIds":["l1"],"quotes":["cloudbench ships"],"actionItem":false}]})");
  // These are the complete renderings a reader may find; a cut or mixed file equals none of them.
  // The summary may also still hold its uncorrected text, while a transcript.md can only come from
  // a correction.
  const std::set<std::string> transcripts = {"Ana: Clawbench ships\n", "Ana: CloudBench ships\n"};
  const std::set<std::string> summaries = {"- Clawbench ships\n", "- CloudBench ships\n", "- cloudbench ships\n"};
  // The fixed seed repeats the same step counts from run to run; the exact moment of the kill
  // still varies.
  std::mt19937 random(2207);
  for (int round = 0; round < kill_rounds(); ++round) {
    // The child is killed after 0 to 3 reported steps. The meeting is not reset between rounds, so
    // a round starts from whatever the last kill left behind.
    ASSERT_TRUE(testing::kill_forked_after_steps(static_cast<int>(random() % 4),
                                                 [&](int progress) { correct_forever(progress); }));

    // An early kill may come before the notes exist. Once they do, the term list must parse as
    // well, because the two are stored together.
    if (std::filesystem::exists(data("m1") / "correction_notes.json")) {
      auto notes = vocabulary::parse_correction_notes(read(data("m1") / "correction_notes.json"));
      ASSERT_TRUE(notes) << "round " << round;
      // Both spellings correct the same original, so a later note replaces the earlier one and the
      // count stays at one however many steps have run.
      ASSERT_EQ(notes->size(), 1U) << "round " << round;
      ASSERT_TRUE(vocabulary::parse_session_vocabulary(read(data("m1") / "vocabulary.json"))) << "round " << round;
    }
    if (std::filesystem::exists(folder("m1") / "transcript.md")) {
      EXPECT_TRUE(transcripts.contains(read(folder("m1") / "transcript.md"))) << "round " << round;
    }
    const std::string todos_md = read(folder("m1") / "todos.md");
    // The legend is the last line of a rendered to-do list, so finding it shows that the end of
    // the file was written.
    EXPECT_NE(todos_md.find("\nLegend: "), std::string::npos) << "round " << round << ": " << todos_md;
    if (std::filesystem::exists(folder("m1") / "summary.md")) {
      EXPECT_TRUE(summaries.contains(read(folder("m1") / "summary.md"))) << "round " << round;
    }
    ASSERT_TRUE(summary::load_summary_citations(root(), "m1")) << "round " << round;
  }
}

}  // namespace
}  // namespace quorvil::meeting_vocabulary
