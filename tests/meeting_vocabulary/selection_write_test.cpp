// The meeting's vocabulary selection written from a final answer: its exact bytes, the
// meeting that moved on or already has a selection, the step's single warning, and the
// learning that reads the file afterwards.
#include "meeting_vocabulary/selection_write.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "meeting_vocabulary/learn_meeting_vocabulary.h"
#include "meeting_vocabulary/vocabulary_scores.h"
#include "memory/memory_state.h"
#include "memory/vocabulary_file.h"
#include "shell/headless/headless_shell.h"
#include "speaker_evidence/speaker_state.h"
#include "support/log_capture.h"
#include "support/meeting_fixture.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::meeting_vocabulary {
namespace {

// The quote has the corrected spelling, while line l1 of the transcript says "The Kubernets
// cluster", so this answer depends on the correction note that the fixture writes.
constexpr std::string_view kKubernetes =
    R"({"term":"Kubernetes","kind":"term","role":"specific_entity","score":95,"quote":"The Kubernetes cluster"})";

// Gives each test a completed meeting m1 with two transcript lines and one correction note. A test
// takes a request from the stored state with context(), may change the meeting, then passes an
// answer to apply() and looks at the selection file and the captured log.
class SelectionWriteTest : public sessions::MeetingStoreTest {
 protected:
  SelectionWriteTest() {
    make_meeting("m1", storage::SessionState::Completed);
    reset();
  }
  // Puts back the transcript and the notes, the two inputs that tests change. It does not delete a
  // selection file, so a test that loops over cases must not leave one behind.
  void reset() {
    write_realtime_transcript("m1", {line("l1", "The Kubernets cluster is down.", "Bo"), line("l2", "Kubernetes is back.", "Bo")});
    write(data("m1") / "correction_notes.json",
          vocabulary::serialize_correction_notes({{"Kubernets", "Kubernetes", "heard wrong", {}, {}}}).value());
  }
  // Takes a snapshot of the meeting as it is on disk at the moment of the call. The evidence
  // fingerprint covers both the lines and the notes, so a request built before either changes no
  // longer matches the meeting.
  VocabularyScoringContext context() const {
    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    EXPECT_TRUE(state) << state.error().message();
    auto notes = vocabulary::load_correction_notes(root(), "m1");
    VocabularyScoringContext out;
    out.evidence = memory::transcript_evidence_fingerprint(state->lines, *notes);
    out.policy = "p";
    out.session_id = "m1";
    out.transcript = state->lines;
    out.correction_notes = *notes;
    out.account_id = kUser;
    return out;
  }
  // Loads from disk on each call, so it follows later changes to the meeting, unlike the lines
  // copied into a request.
  std::vector<storage::TranscriptLine> lines() const { return speaker_evidence::load_speaker_state(root(), "m1")->lines; }
  std::filesystem::path selection_file() const { return data("m1") / "vocabulary_selection.json"; }
  // Takes the bare list items without their brackets, so a test can join two items with a comma.
  // Nothing is returned: the outcome shows only in the selection file and in the log.
  void apply(const VocabularyScoringContext& request, std::string_view answer) {
    apply_vocabulary_scores(root(), request, "m1", "Summary.\n<vocabulary_scores>[" + std::string(answer) + "]</vocabulary_scores>");
  }
  testing::LogCapture log;
};

TEST_F(SelectionWriteTest, TheFileHasItsExactBytesAndIsWrittenOnce) {
  const auto request = context();
  // The closing tag is left out here and the scores must still be read. The last argument, 1,
  // comes back as recorded_at in the expected file.
  auto selection = evaluate_vocabulary_scores(request, "<vocabulary_scores>[" + std::string(kKubernetes) + "]", 1);
  ASSERT_TRUE(selection) << selection.error().message;
  auto written = write_vocabulary_selection(root(), "m1", lines(), *selection);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, SelectionWrite::Written);
  // Doubled braces are how fmt writes a literal brace; the single {} takes the fingerprint. The
  // text ends at the last brace without a newline. The count of 2 passages includes l1, where the
  // word is misspelled, and l2, where it is right.
  EXPECT_EQ(read(selection_file()), fmt::format(R"({{
  "evidence": "{}",
  "policy": "p",
  "terms": [
    {{
      "original": "Kubernets",
      "term": "Kubernetes",
      "kind": "term",
      "source": "correction",
      "provenance": {{
        "added": {{
          "actor": "quorvil",
          "location": {{
            "kind": "meeting",
            "session_id": "m1",
            "section": "transcript",
            "item_id": "l1"
          }},
          "recorded_at": 1,
          "meeting_title": "Meeting m1"
        }},
        "last_edited": null,
        "example_context": "The Kubernetes cluster"
      }},
      "score": 95,
      "role": "specific_entity",
      "previously_saved": false,
      "used_from_memory": false,
      "transcript_passages": 2,
      "frequency_exemption": null,
      "rejection": null
    }}
  ]
}})",
                                                request.evidence));

  // A meeting keeps its first selection, even an empty one.
  const std::string first = read(selection_file());
  // With its terms removed the selection differs from the stored one, so the Unchanged below shows
  // that an existing file wins, not merely that equal content is skipped.
  selection->terms.clear();
  EXPECT_EQ(write_vocabulary_selection(root(), "m1", lines(), *selection).value(), SelectionWrite::Unchanged);
  EXPECT_EQ(read(selection_file()), first);
  // A broken file is replaced as a whole.
  write(selection_file(), "{broken");
  EXPECT_EQ(write_vocabulary_selection(root(), "m1", lines(), *selection).value(), SelectionWrite::Written);
  // Zero terms show that the emptied selection is what replaced the broken text. With the first
  // file put back, the same selection is refused again, so only an unreadable file gives way.
  EXPECT_EQ(memory::parse_vocabulary_selection(read(selection_file()))->terms.size(), 0u);
  write(selection_file(), first);
  EXPECT_EQ(write_vocabulary_selection(root(), "m1", lines(), *selection).value(), SelectionWrite::Unchanged);
}

TEST_F(SelectionWriteTest, AMeetingThatMovedOnGetsNoSelection) {
  // Each move changes one input and leaves the others: the words of l1 (down becomes up), the
  // speaker of l1 (Bo becomes Cy), then the notes (a second one is added).
  const std::vector<std::function<void()>> moves = {
      [&] { write_realtime_transcript("m1", {line("l1", "The Kubernets cluster is up.", "Bo"), line("l2", "Kubernetes is back.", "Bo")}); },
      [&] { write_realtime_transcript("m1", {line("l1", "The Kubernets cluster is down.", "Cy"), line("l2", "Kubernetes is back.", "Bo")}); },
      [&] {
        write(data("m1") / "correction_notes.json",
              vocabulary::serialize_correction_notes({{"Kubernets", "Kubernetes", "heard wrong", {}, {}},
                                                      {"cluster", "clusters", "plural", {}, {}}}).value());
      },
  };
  for (std::size_t i = 0; i < moves.size(); ++i) {
    SCOPED_TRACE(i);
    reset();
    // The request must be taken after the reset and before the move, so that it describes the
    // meeting as it was before the change. Taken later, it would match the changed meeting and the
    // case would test nothing.
    const auto request = context();
    moves[i]();
    apply(request, kKubernetes);
    EXPECT_FALSE(std::filesystem::exists(selection_file()));
  }
  // A meeting that changed in the meantime is an ordinary outcome, not a failure, so no warning is
  // logged.
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SelectionWriteTest, FailuresAreOneWarningAndAnOffMemoryNone) {
  struct Case {
    std::string answer;
    std::string error;
  };
  // The answers fail at successive stages: no scores block at all, an object that lacks most of
  // its fields, and a complete positional item whose term has a double space and whose quote is
  // not in the transcript.
  const std::vector<Case> cases = {
      {"Only a summary.", "Final response omitted vocabulary scores"},
      {"<vocabulary_scores>[{\"term\":\"x\"}]</vocabulary_scores>", "Invalid vocabulary scores"},
      {"<vocabulary_scores>[[\"a  b\",\"term\",\"uncertain\",0,\"q\"]]</vocabulary_scores>",
       "Invalid vocabulary spelling or source quote"},
  };
  for (const auto& test : cases) {
    apply_vocabulary_scores(root(), context(), "m1", test.answer);
    EXPECT_EQ(log.count(fmt::format("{} error={}", kSelectionSkipped, test.error)), 1u) << test.error;
  }
  // The request is valid for m1; only the separate session ID is bad. That makes the ID itself the
  // cause of the warning.
  apply_vocabulary_scores(root(), context(), "../m1", "<vocabulary_scores>[]");
  EXPECT_EQ(log.count(fmt::format("{} error=Invalid session ID", kSelectionSkipped)), 1u);
  for (const auto& line : log.lines()) EXPECT_EQ(line.target, kSelectionLogTarget);
  EXPECT_FALSE(std::filesystem::exists(selection_file()));

  // Another account's request, a memory switched off, nobody signed in: nothing, silently.
  const std::size_t logged = log.lines().size();
  auto other = context();
  other.account_id = kUser + 1;
  apply(other, kKubernetes);
  memory::State off;
  off.enabled = false;
  ASSERT_TRUE(memory::write_memory_state(memory::memory_dir(kUser), off));
  apply(context(), kKubernetes);
  // Memory is switched on again before the next case; otherwise the signed-out case could pass
  // just because the memory was still off.
  ASSERT_TRUE(memory::write_memory_state(memory::memory_dir(kUser), memory::State{}));
  // The request is built while the account is still active, so only the apply step runs with
  // nobody signed in. The scope is set back straight afterwards, before the file check.
  const auto request = context();
  storage::set_active_account_scope(std::nullopt);
  apply(request, kKubernetes);
  storage::set_active_account_scope(kUser);
  EXPECT_FALSE(std::filesystem::exists(selection_file()));
  EXPECT_EQ(log.lines().size(), logged);
}

TEST_F(SelectionWriteTest, LearningAddsTheSelectedTerms) {
  auto request = context();
  // Bo appears in the transcript only as a speaker label, not in the text of a line or in the
  // quote given for the name, so the request has to list Bo as a verified speaker.
  request.verified_speakers = {"Bo"};
  apply(request, std::string(kKubernetes) + R"(,{"term":"Bo","kind":"name","role":"person","score":80,"quote":"Kubernetes is back"})");
  ASSERT_TRUE(std::filesystem::exists(selection_file())) << read(selection_file());
  EXPECT_TRUE(log.lines().empty());

  auto memory = std::make_shared<memory::MemoryJobContext>();
  memory->account = kUser;
  shell::HeadlessShell shell;
  learn_meeting_vocabulary(host::AppHandle{&shell, nullptr}, storage::StorageRoot::account(kUser, account_folder(kUser)), "m1",
                           std::nullopt, memory);
  const std::string text = read(memory::memory_dir(kUser) / "vocabulary.md");
  // The search includes the list dash and the line end, so the term must be a whole entry and not
  // part of a longer one.
  EXPECT_NE(text.find("- Bo\n"), std::string::npos) << text;
  EXPECT_NE(text.find("- Kubernetes\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvil::meeting_vocabulary
