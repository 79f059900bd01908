// The summary generated on request with a scripted agent: the answer merged into the stored
// to-dos without losing any, the to-do list artifact's next version, the saved summary and
// what the front end is told; and each refusal with what it leaves unwritten.
#include "workstream/summary_generation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>

#include "artifacts/artifact_store.h"
#include "shell/headless/headless_shell.h"
#include "storage/account_scope.h"
#include "summary/meeting_notes.h"
#include "support/meeting_fixture.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/summary_meeting.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_store.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using core::Json;
using todos::IpcTodoItem;


// A to-do as an earlier run would have stored it. The fixed creation time keeps comparisons
// between items exact, and status, response and completion time stay at their defaults unless the
// test sets them.
IpcTodoItem stored_todo(std::string id, std::string description) {
  IpcTodoItem item;
  item.id = std::move(id);
  item.description = std::move(description);
  item.created_at = "2026-03-01T11:30:00Z";
  return item;
}

std::vector<std::string> ids_of(const std::vector<IpcTodoItem>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

// Works on the seeded meeting m1 with a scripted agent in place of a server. Events from the shell
// gather in m_events until take_events empties it, and m_exchanges counts the questions that
// reached the agent.
class SummaryGenerationTest : public sessions::MeetingStoreTest {
 protected:
  SummaryGenerationTest() : m_env("OPENCODE_PROMPTS_DIR", testing::prompt_documents_dir().string()) {
    testing::seed_summary_meeting(root(), "m1");
    // The observer and take_events both lock m_events_mutex, because an event may be emitted from
    // a thread other than the one running the test.
    m_shell.set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_events_mutex);
      m_events.push_back(event);
    });
  }

  // An agent that answers `text`, after running `meanwhile`.
  SummaryGenerationSeams answering(std::string text, std::function<void()> meanwhile = {}) {
    // The seam has two stages: begin_job yields an exchange, and calling the exchange yields the
    // answer. A run refused before it asks anything therefore leaves m_exchanges at 0. The
    // captures live in the closures and not in the coroutine frames, so the stored functions have
    // to outlive the tasks they return.
    SummaryGenerationSeams seams;
    seams.begin_job = [this, text, meanwhile](std::string) -> core::Task<core::Result<UnifiedExchange>> {
      UnifiedExchange exchange = [this, text, meanwhile](std::string) -> core::Task<core::Result<UnifiedExchangeReply>> {
        ++m_exchanges;
        // Runs once the question is asked and before the answer is handed back, so a change made
        // here falls between what the generation read and what it publishes.
        if (meanwhile) meanwhile();
        co_return UnifiedExchangeReply{text, false};
      };
      co_return exchange;
    };
    return seams;
  }

  GeneratedSummary generate(std::string session_id, SummaryGenerationSeams seams) {
    return testing::run(generate_summary({&m_shell, nullptr}, m_manager, std::move(session_id), std::nullopt,
                                         std::move(seams)),
                        std::chrono::seconds(60));
  }

  // The events about the meeting's results (the agent's log lines left out).
  std::vector<shell::EmittedEvent> take_events() {
    std::lock_guard lock(m_events_mutex);
    std::vector<shell::EmittedEvent> told;
    // The exchange leaves m_events empty, so a second call returns just what was emitted after the
    // first.
    for (auto& event : std::exchange(m_events, {})) {
      if (event.event != "opencode:log") told.push_back(std::move(event));
    }
    return told;
  }
  static std::vector<std::string> names_of(const std::vector<shell::EmittedEvent>& events) {
    std::vector<std::string> names;
    for (const auto& event : events) names.push_back(event.event);
    return names;
  }

  // The order matters to the refusal test, which takes element 0 as summary.md.
  std::vector<std::string> saved_files(const std::string& id) const {
    return {read(folder(id) / "summary.md"), read(data(id) / "todos.json"), read(data(id) / "all_action_items.json")};
  }

  testing::ScopedEnv m_env;
  shell::HeadlessShell m_shell;
  sessions::SessionManager m_manager{root()};
  std::atomic<int> m_exchanges{0};
  std::mutex m_events_mutex;
  std::vector<shell::EmittedEvent> m_events;
};

TEST_F(SummaryGenerationTest, TheAnswerJoinsTheStoredToDosAndIsSaved) {
  // The uneven spaces and capital letter are deliberate: the answer names the same task in other
  // words of spacing or case, and the match must still find this entry and keep its spelling.
  IpcTodoItem done = stored_todo("task-1", "  write the   Launch plan ");
  done.status = todos::TodoStatus::Completed;
  done.response = "Draft in plan.docx";
  done.completed_at = "2026-03-01T12:00:00Z";
  // The answer does not mention task-2, which shows that leaving a to-do out does not delete it.
  ASSERT_TRUE(todos::save_todos(root(), "m1", {done, stored_todo("task-2", "Collect the quotes")}));
  // The list the pipeline published, with a to-do the chat added since.
  artifacts::NewArtifact listed{.workspace_id = "m1",
                                .type = artifacts::ArtifactType::TodoList,
                                .created_by = artifacts::ArtifactCreator::System,
                                .inputs = {{"artifact-1-0", 1, "source_transcript"}},
                                .payload = Json::object({{"todos", todos::todo_items_to_json({done, stored_todo("t7", "Ask legal")})}}),
                                .metadata = nullptr};
  const auto pipeline = artifacts::create_artifact(storage::account_artifacts_dir(), listed).value();

  const GeneratedSummary saved = generate("m1", answering(std::string(testing::kGeneratedAnswer)));
  ASSERT_EQ(saved.kind, GeneratedSummary::Kind::Saved) << saved.text;
  EXPECT_EQ(saved.text, read(folder("m1") / "summary.md"));
  EXPECT_NE(saved.text.find("Book the venue"), std::string::npos) << saved.text;

  // Nothing lost: the completed to-do named again keeps its results and its own words, the one
  // the answer left out stays, the chat's is taken in, and the new one under an earlier
  // run's id gets the next free number.
  const auto stored = todos::read_session_todos(root(), "m1").value();
  // Stored to-dos come first, then the one found in the artifact alone, then the new one. Although
  // 3 is unused, the new id is task-8: numbering goes on from the highest number seen, the 7 in
  // t7, and the artifact below records 9 as the next.
  EXPECT_EQ(ids_of(stored), (std::vector<std::string>{"task-1", "task-2", "t7", "task-8"}));
  EXPECT_EQ(stored[0].description, done.description);
  EXPECT_EQ(stored[0].status, todos::TodoStatus::Completed);
  EXPECT_EQ(stored[0].response, done.response);
  EXPECT_EQ(stored[0].completed_at, done.completed_at);
  EXPECT_EQ(stored[3].description, "Book the venue");
  // This item is kept among all action items but is not one of the four to-dos checked above.
  EXPECT_NE(read(data("m1") / "all_action_items.json").find("\"description\":\"Call the vendor\""), std::string::npos);

  const auto current = todos::find_current_todo_list_artifact(storage::account_artifacts_dir(), "m1").value();
  // The same id with version 2 means that the pipeline's artifact was updated and no second list
  // was created. Its inputs are carried over, while the metadata now names this run as the source.
  EXPECT_EQ(current.id, pipeline.id);
  EXPECT_EQ(current.version, 2u);
  EXPECT_EQ(current.inputs, pipeline.inputs);
  EXPECT_EQ(current.payload, Json::object({{"todos", todos::todo_items_to_json(stored)}, {"nextTodoId", 9}}));
  EXPECT_EQ(current.metadata, Json::object({{"source", "generate_summary"}}));

  // The artifact, then the saved summary's note; no list for a meeting that is not open, and
  // the name its user gave it stays.
  auto events = take_events();
  EXPECT_EQ(names_of(events), (std::vector<std::string>{"artifact:updated", "notes:produced"}));
  EXPECT_EQ(events[1].payload["notes"][0]["content"], saved.text);
  EXPECT_EQ(storage::load_session_metadata(root(), "m1")->name, testing::kUserMeetingName);

  // Again for the open meeting: the same list, now sent to it.
  testing::run(m_manager.make_current_session("m1"));
  // The same answer a second time must add nothing: "Book the venue" now matches task-8, so no
  // task-9 appears and the stored list compares equal.
  ASSERT_EQ(generate("m1", answering(std::string(testing::kGeneratedAnswer))).kind, GeneratedSummary::Kind::Saved);
  EXPECT_EQ(todos::read_session_todos(root(), "m1").value(), stored);
  events = take_events();
  EXPECT_EQ(names_of(events), (std::vector<std::string>{"artifact:updated", "notes:produced", "todo:list"}));
  EXPECT_EQ(events[2].payload, todos::todo_items_to_json(stored));
}

TEST_F(SummaryGenerationTest, RefusalsAndWhatTheyLeaveUnwritten) {
  // One refusal. An empty prepare or meanwhile means no change at that point, asked tells whether
  // the agent gets a question, and nothing_written is false where just summary.md is certain to
  // stay as it was.
  struct Case {
    std::string name;
    std::string session_id;
    std::function<void(SummaryGenerationTest&)> prepare;
    std::function<void(SummaryGenerationTest&)> meanwhile;
    std::string message;
    bool asked;
    bool nothing_written;
  };
  const std::vector<Case> cases = {
      {"no such meeting", "absent", {}, {}, "session not found: absent", false, true},
      {"blank lines", "m1",
       [](SummaryGenerationTest& t) { t.write_realtime_transcript("m1", {line("l1", "  "), line("l2", "\t")}); },
       {}, std::string(kNoTranscriptToSummarize), false, true},
      {"to-do list artifact not writable", "m1",
       [](SummaryGenerationTest& t) {
         // The parent is created first so that a plain file can be put where the artifacts folder
         // belongs. Nothing can be created beneath a file, so writing the artifact fails after the
         // agent has answered.
         fs::create_directories(storage::account_artifacts_dir().parent_path());
         t.write(storage::account_artifacts_dir(), "not a folder");
       },
       {}, std::string(kTodoArtifactNotWritten), true, true},
      {"note edited meanwhile", "m1", {},
       [](SummaryGenerationTest& t) {
         // The file is built with the current text of summary.md, so the summary itself has not
         // moved and the refusal comes from the edited note.
         t.write(t.data("m1") / "notes.json",
                 summary::meeting_notes_file_text({{"note-m1", "m1", "Edited by hand", true, "t", "t"}},
                                                  t.read(t.folder("m1") / "summary.md")));
       },
       std::string(kSummaryRefreshRefused), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also clears away the plain file that the artifact case leaves at this path, which would make
    // later cases fail for the wrong reason.
    fs::remove_all(storage::account_artifacts_dir());
    testing::seed_summary_meeting(root(), "m1");
    write(folder("m1") / "summary.md", "# Earlier summary\n");
    write(data("m1") / "todos.json", "[]");
    write(data("m1") / "all_action_items.json", "[]");
    if (c.prepare) c.prepare(*this);
    // Taken after prepare, so that the case's own changes belong to the starting state and are not
    // mistaken for writes by the generation.
    const auto before = saved_files("m1");
    m_exchanges = 0;
    // An empty function must stay empty. Wrapped in a lambda it would test as set, and calling the
    // empty c.meanwhile inside would throw std::bad_function_call.
    auto meanwhile = c.meanwhile ? std::function<void()>([this, &c] { c.meanwhile(*this); }) : std::function<void()>();
    const GeneratedSummary refused = generate(c.session_id, answering(std::string(testing::kGeneratedAnswer), meanwhile));
    EXPECT_EQ(refused, (GeneratedSummary{GeneratedSummary::Kind::Error, c.message}));
    EXPECT_EQ(m_exchanges.load(), c.asked ? 1 : 0);
    EXPECT_EQ(read(folder("m1") / "summary.md"), before[0]);
    // Taken in every case, even where the events are not compared, so that none carry over into
    // the next one.
    const auto events = take_events();
    if (c.nothing_written) {
      EXPECT_EQ(saved_files("m1"), before);
      EXPECT_EQ(names_of(events), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace quorvil::workstream
