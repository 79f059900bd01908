// The summary of a stored meeting against a scripted agent: the prompt it is asked with, the
// summary committed with its action items and the artifacts made, a summary handed in by the
// caller, and each refusal with its message.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "sessions/session_notes.h"
#include "settings/meeting_locale.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/session_record.h"
#include "support/meeting_fixture.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "templates/meeting_template.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_notes.h"
#include "workstream/workstream_fixture.h"
#include "workstream/workstream_summary.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using core::Json;
using storage::SessionState;


// Unlike the unified answer, this one is plain Markdown after the locale tag, with no summary
// tags, plan or citations. The action items therefore have to come from the meeting's stored
// to-dos.
constexpr std::string_view kSummaryAnswer = "<output_locale>en</output_locale>\n# Meeting Summary\n## Decisions\n"
                                     "- We ship the budget on Friday.\n{{action_items}}\n";

// The fixed creation time keeps the items the same from run to run; fields not set here keep their
// defaults.
todos::IpcTodoItem dated_todo(std::string id, std::string description) {
  todos::IpcTodoItem item;
  item.id = std::move(id);
  item.description = std::move(description);
  item.created_at = "2026-03-01T10:00:00Z";
  return item;
}

// Each test starts with a ready meeting of two final lines, one stored to-do and a template that
// asks for action items. The agent is scripted with agent() or answering(), run() drives the
// summary to its end, and the tests then compare the prompt, summary.md, the locale and the number
// of artifacts.
class WorkstreamSummaryTest : public sessions::MeetingStoreTest {
 protected:
  WorkstreamSummaryTest() : m_env("OPENCODE_PROMPTS_DIR", kStoredMeetingPrompts.string()) {
    make_meeting("m1", SessionState::Ready);
    write_realtime_transcript("m1", {line("l1", "We ship the budget on Friday."),
                                     line("l2", "Bo will call the vendor.")});
    // "Call the vendor" is the only to-do to begin with, so a task count of 1 in a result means
    // this item.
    EXPECT_TRUE(todos::save_todos(root(), "m1", {dated_todo("t1", "Call the vendor")}));
    templates::MeetingTemplate choice;
    choice.structure = "# Meeting Summary\n## Decisions\n- (what was agreed)\n{{action_items}}";
    choice.action_items = true;
    EXPECT_TRUE(templates::save_meeting_summary_template(root(), "m1", choice));
  }

  // A scripted agent: answers `reply` after running `meanwhile`.
  SummaryJobStart agent(core::Result<UnifiedExchangeReply> reply, std::function<void()> meanwhile = {}) {
    // The exchange notes the prompt first and then runs `meanwhile`, which places a test's edit
    // after the prompt was built and before the answer is handled. Being a coroutine lambda, it
    // needs its closure to stay alive until the task ends.
    UnifiedExchange exchange = [this, reply, meanwhile](std::string prompt) -> core::Task<core::Result<UnifiedExchangeReply>> {
      m_prompt = std::move(prompt);
      ++m_exchanges;
      if (meanwhile) meanwhile();
      co_return reply;
    };
    // The string given to the job start is ignored, as the scripted agent answers alike for any
    // job.
    return [exchange](std::string) -> core::Task<core::Result<UnifiedExchange>> { co_return exchange; };
  }
  SummaryJobStart answering(std::string_view text) { return agent(UnifiedExchangeReply{std::string(text), false}); }

  core::Result<PipelineRunResult> run(SummaryJobStart start, std::optional<std::string> snapshot = std::nullopt) {
    // With no snapshot the model is asked; with one, that text is taken as the summary.
    return testing::run(run_workstream_summary(root(), {"m1", std::move(snapshot), std::nullopt}, std::move(start)));
  }

  // This replaces the whole transcript, so a test can change the lines between two runs of the
  // same meeting.
  void set_lines(const std::vector<storage::TranscriptLine>& lines) { write_realtime_transcript("m1", lines); }
  static storage::TranscriptLine not_final(storage::TranscriptLine line) {
    line.is_final = false;
    return line;
  }
  std::optional<std::string> stored_locale() const { return settings::load_meeting_locale(root(), "m1").summary_locale; }
  // Counts the entries directly inside the account's artifact folder, whichever meeting they
  // belong to. The folder may not exist before the first artifact, which counts as zero, because
  // opening an iterator on a missing folder would throw.
  std::size_t artifact_count() const {
    const fs::path dir = storage::account_artifacts_dir();
    if (!fs::exists(dir)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  testing::ScopedEnv m_env;
  std::string m_prompt;
  std::atomic<int> m_exchanges{0};
};

TEST_F(WorkstreamSummaryTest, TheAnswerIsCommittedWithTheActionItemsAndTheArtifactsAreMade) {
  // A parsed document with all its fields, whose text must show up in the prompt.
  write(data("m1") / "parsed_context" / "plan.json",
        R"({"source_path":"/docs/plan.md","file_name":"plan.md","extension":"md","pages":[{"page":1,"title":null,)"
        R"("content":"Launch checklist"}],"quality":"FlatText","error":null,"raw_markdown":"Launch checklist"})");
  // This one lacks everything but its source path. The run must still succeed, so one unusable
  // document does not cost the meeting its summary.
  write(data("m1") / "parsed_context" / "broken.json", R"({"source_path":"/docs/x.md"})");
  // A spelling correction made by the user has to reach the model as well, which the search for
  // "vender" in the prompt confirms.
  write(vocabulary::user_correction_notes_path(root(), "m1"),
        vocabulary::serialize_correction_notes({vocabulary::new_user_spelling_note("vender", "vendor")}).value());

  auto result = run(answering(kSummaryAnswer));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, (PipelineRunResult{"m1", "ready", 1, 0, true}));
  // One part for each source the prompt draws on: the lines joined by a newline, the stored to-dos
  // as bullets, the parsed document, the correction note and the template's structure.
  for (std::string_view part : {"We ship the budget on Friday.\nBo will call the vendor.",
                                "Existing to-dos of this meeting:\n- Call the vendor", "Launch checklist",
                                "vender", "(what was agreed)"}) {
    EXPECT_NE(m_prompt.find(part), std::string::npos) << part << "\n" << m_prompt;
  }

  // The committed text keeps the model's bullet and gains the stored to-do in place of
  // {{action_items}}, while the locale tag is taken out and kept in the settings instead.
  const std::string summary = read(folder("m1") / "summary.md");
  EXPECT_NE(summary.find("- We ship the budget on Friday."), std::string::npos) << summary;
  EXPECT_NE(summary.find("Call the vendor"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("output_locale"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("{{action_items}}"), std::string::npos) << summary;
  EXPECT_EQ(stored_locale(), "en");
  // A successful run leaves three artifacts; the tests of refused runs expect none.
  EXPECT_EQ(artifact_count(), 3u);
  // The to-do file is the run's to read, never to write.
  EXPECT_EQ(todos::read_session_todos(root(), "m1").value().size(), 1u);
}

TEST_F(WorkstreamSummaryTest, TheLinesAndToDosThePromptShows) {
  // A meeting with no final line is summarised from all its lines; no to-dos are "(none)".
  set_lines({not_final(line("l1", "First draft")), not_final(line("l2", "Second draft"))});
  ASSERT_TRUE(todos::save_todos(root(), "m1", {}));
  auto result = run(answering(kSummaryAnswer));
  ASSERT_TRUE(result) << result.error().message;
  // The to-do list was emptied above, so nothing is counted even though the answer still has the
  // action items mark.
  EXPECT_EQ(result->tasks_found, 0u);
  EXPECT_NE(m_prompt.find("First draft\nSecond draft"), std::string::npos) << m_prompt;
  EXPECT_NE(m_prompt.find("Existing to-dos of this meeting:\n(none)"), std::string::npos) << m_prompt;

  // Otherwise only the final lines are.
  set_lines({line("l1", "We ship the budget on Friday."), not_final(line("l2", "Still talking"))});
  // m_prompt holds only the latest prompt, so the two checks below concern this run and not the
  // one before.
  ASSERT_TRUE(run(answering(kSummaryAnswer)));
  EXPECT_NE(m_prompt.find("We ship the budget on Friday."), std::string::npos);
  // One final line is enough to leave out those that are not final.
  EXPECT_EQ(m_prompt.find("Still talking"), std::string::npos);
}

TEST_F(WorkstreamSummaryTest, TheToDoListArtifactAddsOnlyItemsNotListedYet) {
  // Against the stored "Call the vendor", a1 differs only in case and is dropped, a2 is new once
  // its spaces are trimmed, and a3 counts as new because of its full stop. That makes 1 + 2 = 3
  // items.
  const Json listed = todos::todo_items_to_json(
      {dated_todo("a1", "CALL THE VENDOR"), dated_todo("a2", " Book the venue "), dated_todo("a3", "Call the vendor.")});
  ASSERT_TRUE(todos::publish_todo_list_artifact("m1", Json{{"todos", listed}}, host::AppHandle{}, "test"));
  auto result = run(answering(kSummaryAnswer));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->tasks_found, 3u);
  // The meeting's own item comes first and the additions follow in the artifact's order.
  EXPECT_NE(m_prompt.find("- Call the vendor\n- Book the venue\n- Call the vendor."), std::string::npos) << m_prompt;
  // Of two items that match, the wording of the stored one is kept.
  EXPECT_EQ(m_prompt.find("CALL THE VENDOR"), std::string::npos);
  const std::string summary = read(folder("m1") / "summary.md");
  EXPECT_NE(summary.find("Book the venue"), std::string::npos) << summary;
  // Nothing is written back to the meeting's own list.
  EXPECT_EQ(todos::read_session_todos(root(), "m1").value().size(), 1u);
}

TEST_F(WorkstreamSummaryTest, ASummaryHandedInIsPublishedWithoutTheModel) {
  // Taken before the run so that the check below can show summary.md is left as it was: a summary
  // handed in goes to the artifacts only.
  const std::string before = read(folder("m1") / "summary.md");
  auto result = run(answering(kSummaryAnswer), std::string("## Notes\n- Ready to ship.\n"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, (PipelineRunResult{"m1", "ready", 1, 0, true}));
  // The agent could have answered, so a count of zero shows it was not asked. No locale is stored
  // either, since that comes from the model's answer.
  EXPECT_EQ(m_exchanges.load(), 0);
  EXPECT_EQ(stored_locale(), std::nullopt);
  EXPECT_EQ(read(folder("m1") / "summary.md"), before);
  EXPECT_EQ(artifact_count(), 3u);

  // A speaker reference in the handed-in text is refused before anything is published, so the
  // count stays at the three from the run above.
  auto tagged = run(answering(kSummaryAnswer), std::string("- Agreed by <@speaker:abc>"));
  ASSERT_FALSE(tagged);
  EXPECT_EQ(tagged.error().message, kSnapshotUnresolved);
  EXPECT_EQ(artifact_count(), 3u);
}

TEST_F(WorkstreamSummaryTest, RefusalsAndTheirMessages) {
  struct Case {
    std::string name;
    core::Result<UnifiedExchangeReply> reply;
    std::string message;
  };
  const std::string answer(kSummaryAnswer);
  // Blank and participant answers have fixed messages. A failed turn and a failed exchange share
  // the prefix "Summary generation failed: " followed by the trimmed text of the agent.
  const Case cases[] = {
      {"blank", UnifiedExchangeReply{" \n\t", false}, std::string(kEmptySummaryAnswer)},
      {"participants", UnifiedExchangeReply{answer + "\n@participants:x", false},
       std::string(kParticipantReferencesInAnswer)},
      {"failed turn", UnifiedExchangeReply{"  quota exceeded \n", true}, "Summary generation failed: quota exceeded"},
      {"exchange", core::fail("agent server not reachable"), "Summary generation failed: agent server not reachable"},
  };
  for (const auto& c : cases) {
    auto result = run(agent(c.reply));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
  }
  // Checked once after all the cases, as any one of them writing a summary or an artifact would
  // leave it behind in the shared meeting.
  EXPECT_FALSE(fs::exists(folder("m1") / "summary.md"));
  EXPECT_EQ(artifact_count(), 0u);

  // A job that cannot begin ends the run with its own text, before anything is sent.
  m_exchanges = 0;
  SummaryJobStart unbegun = [](std::string) -> core::Task<core::Result<UnifiedExchange>> {
    co_return core::fail("Failed to load API keys config: no key file");
  };
  auto no_job = run(std::move(unbegun));
  ASSERT_FALSE(no_job);
  // The text comes through as it is, without the prefix a failed exchange gets.
  EXPECT_EQ(no_job.error().message, "Failed to load API keys config: no key file");

  // A required document that cannot be loaded, or is blank.
  testing::TempDir prompts;
  // The shipped prompts are copied so that the loop can damage them without touching the source
  // tree. The copy takes the files of the folder and does not descend into subfolders.
  fs::copy(kStoredMeetingPrompts, prompts.path());
  // This overrides the fixture's setting until the end of the test, so the runs after the loop
  // read the copies too.
  testing::ScopedEnv elsewhere("OPENCODE_PROMPTS_DIR", prompts.path().string());
  for (const char* name : {"workstream-summary.md", "meeting-language-policy.md", "meeting-language-auto-policy.md",
                           "meeting-language-response-locale.md"}) {
    const auto path = prompts.path() / name;
    const auto kept = read(path);
    // The first document has no fenced template at all, the second a fence holding only spaces.
    // Both count as unavailable.
    for (const char* document : {"# without a fence\n\nno template\n", "# blank\n\n```text\n  \n```\n"}) {
      write(path, document);
      auto missing = run(answering(kSummaryAnswer));
      ASSERT_FALSE(missing) << name;
      EXPECT_EQ(missing.error().message, std::string("Required prompt template unavailable: ") + name);
    }
    // Putting the document back leaves one damaged file at a time, so the message must name the
    // file under test, and the runs below find a complete set again.
    write(path, kept);
  }
  // Neither the job that could not begin nor any run with a damaged prompt got as far as the
  // agent.
  EXPECT_EQ(m_exchanges.load(), 0);

  // No lines: the same message with or without a summary handed in.
  set_lines({});
  // A summary handed in skips the model but not the check that the meeting has lines.
  for (auto snapshot : {std::optional<std::string>{}, std::optional<std::string>{"- ok"}}) {
    auto empty = run(answering(kSummaryAnswer), snapshot);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, kTranscriptEmpty);
  }
  // The transcript is still empty here, yet the error is about the to-dos, so the run reads the
  // to-do file before it judges the lines.
  write(data("m1") / "todos.json", "{");
  auto unreadable = run(answering(kSummaryAnswer));
  ASSERT_FALSE(unreadable);
  // Only the start of the message is compared, since the rest depends on how the JSON reader words
  // its error.
  EXPECT_EQ(unreadable.error().message.rfind("Failed to load todos: ", 0), 0u) << unreadable.error().message;
}

TEST_F(WorkstreamSummaryTest, NotesEditedWhileTheModelWorksAreKept) {
  auto edit = [this] {
    // The notes are published through the consistent speaker state, using the state and the pinned
    // folder it hands over, as a real edit of the meeting would be.
    auto edited = speaker_evidence::with_consistent_speaker_state(root(), "m1", [](const auto& state, const auto& pinned) {
      summary::MeetingNote note{"note-m1", "m1", "## Mine\n- My own notes", true, "2026-03-01T10:00:00Z",
                                "2026-03-01T10:05:00Z"};
      return sessions::publish_session_notes(pinned, "m1", {note}, state);
    });
    // ASSERT_TRUE only leaves this lambda, so after a failed edit the run would go on and the
    // checks below would fail as well.
    ASSERT_TRUE(edited) << edited.error().message();
  };
  // The answer alone would be accepted, so the refusal can only come from the notes published in
  // between.
  auto result = run(agent(UnifiedExchangeReply{std::string(kSummaryAnswer), false}, edit));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, kMeetingChangedDuringSummary);
  // The user's text is still in summary.md. Were the run to commit without looking for changes,
  // the model's summary would overwrite it.
  EXPECT_EQ(read(folder("m1") / "summary.md"), "## Mine\n- My own notes");
  EXPECT_EQ(artifact_count(), 0u);
}

}  // namespace
}  // namespace quorvil::workstream
