// `recorrect_todos` against the agent server the program starts itself, the fake model behind
// the relay answering by what the prompt holds: the items shown to preserve, the plan replacing
// the lists with what unchanged items keep, the summary recomposed or (without summary.md) the
// citations bound again, and the refusals that write nothing.
// The cases share one server and one model, put back as they started after each.
#include "workstream/todos_recorrection.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <mutex>

#include "sessions/run_gate.h"
#include "shell/headless/headless_shell.h"
#include "storage/account_switch_lock.h"
#include "storage/file_system_seam.h"
#include "storage/session_record.h"
#include "support/agent_sidecar.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/summary_meeting.h"
#include "support/temp_dir.h"
#include "todos/todo_store.h"
#include "workstream/action_items_store.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using todos::IpcTodoItem;
using todos::TodoStatus;
// Upper bound for one whole command, including the round trip through the real agent server.
constexpr std::chrono::seconds kRecorrectionLimit{240};

// This is the summary.md a case starts with. "Old item" is there to disappear: once the action
// items are recomposed from the plan, it must no longer be found.
constexpr std::string_view kRecorrectedSummary = "# Meeting Summary\n## Decisions\n- We ship the budget on Friday.\n\n"
                                      "## Action Items\n- Old item\n";

// The plan the model gives back: the deck to-do again in other letter case, the budget to-do
// without its lines, a new to-do, the vendor call for a person with the same notes.
constexpr std::string_view kRecorrectionPlan = R"(Here is the plan.
```json
{"file_groups":[{"file":"/m/deck.pptx","tasks":[{"description":"update THE deck","task_type":"ppt"}]}],
 "unattached_files":[{"document_hint":"budget sheet","tasks":[{"description":"Fill in the budget","task_type":"excel","utterances":["U001"]}]}],
 "new_files":[{"description":"Write the launch plan","task_type":"doc","utterances":["U002"]}],
 "general":[{"description":"Call the vendor","assignee":"Bo","notes":" bo ","utterances":["U001"]}]}
```)";

// Refuses the replacement of data/summary_citations.json.
class CitationsRenameRefused : public storage::FileSystemSeam {
 public:
  // Other renames pass through to the real file system, so the command gets as far as the
  // citations before it fails.
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    if (to.filename() == "summary_citations.json") return std::make_error_code(std::errc::io_error);
    return FileSystemSeam::rename(from, to);
  }
};

// Attribution, response and completion time are left to the caller; the creation time is fixed.
IpcTodoItem listed_todo(std::string id, std::string description, std::optional<std::vector<std::string>> files,
                        TodoStatus status, std::vector<std::string> lines) {
  IpcTodoItem item;
  item.id = std::move(id);
  item.description = std::move(description);
  item.target_files = std::move(files);
  item.status = status;
  item.utterances = std::move(lines);
  item.created_at = "2026-03-01T11:00:00+00:00";
  return item;
}

class TodosRecorrectionServerTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  // Order matters: the base class comes first, the server starts before the store is set, the
  // manager is built on that store, and the items go in once the meeting folders exist.
  void SetUp() override {
    ProgramAgentTest::SetUp();
    m_env.set("OPENCODE_PROMPTS_DIR", testing::prompt_documents_dir().string());
    testing::script_summary_profile(m_model);
    // Without this wrapper a fatal failure inside the helper would return from the helper only,
    // and SetUp would go on without a server.
    ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
    m_store = storage::StorageRoot::active_account(root / "data" / "sessions");
    for (const char* id : {"m1", "m2"}) testing::seed_summary_meeting(m_store, id);
    m_state.manager = std::make_shared<sessions::SessionManager>(m_store);
    // Events may be emitted from another thread than the one running the case, so the list is
    // written and read under the mutex.
    m_shell.set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_events_mutex);
      m_events.push_back(event);
    });
    seed_items();
  }

  // The three to-dos cover a finished run, a to-do with two files and an executing one waiting for
  // a file. Their order here fixes the numbering in the prompt: deck 1, shared deck 2 and 3,
  // budget 4.
  void seed_items() {
    auto budget = listed_todo("t2", "Fill in the budget", std::nullopt, TodoStatus::Executing, {"l2"});
    budget.attribution = todos::TodoAttribution::NeedsFile;
    budget.group_key = "budget sheet";
    auto deck = listed_todo("t1", "Update the deck", std::vector<std::string>{"/m/deck.pptx"}, TodoStatus::Completed, {"l1"});
    deck.response = "Updated slide 3";
    deck.completed_at = "2026-03-01T12:00:00+00:00";
    const std::vector<IpcTodoItem> items = {
        deck, listed_todo("t3", "Share the deck", std::vector<std::string>{"/m/a.pptx", "/m/b.pptx"}, TodoStatus::Pending, {}),
        budget};
    testing::write_file(folder() / "data" / "todos.json", todos::serialize_todo_list_pretty(items).value());
    LlmTodoEntry vendor;
    vendor.description = "Call the vendor";
    // The spaces are deliberate: the plan has " bo ", and the two agree only after trimming and
    // ignoring case.
    vendor.notes = "  Bo ";
    vendor.action_category = std::string(kHumanOnlyCategory);
    vendor.utterances = {"l2"};
    ASSERT_TRUE(write_all_action_items(m_store, "m1", {vendor}));
    testing::write_file(folder() / "summary.md", std::string(kRecorrectedSummary));
  }

  host::CommandEnvelope<core::Json> recorrect(std::string id = "m1") {
    return testing::run(recorrect_todos(std::move(id), m_state, {&m_shell, nullptr}), kRecorrectionLimit);
  }
  // The reply is tied to the section heading, so it is given to a prompt that lists the existing
  // to-dos and not to an unrelated request.
  void answer_with(std::string_view text) {
    testing::script_replies(m_model, json::array({{{"contains", "Existing to-dos"}, {"text", std::string(text)}}}));
  }
  // Filters by the same heading as answer_with(), which keeps requests of other jobs out of the
  // checks.
  std::vector<std::string> prompts() {
    std::vector<std::string> asked;
    for (auto& message : testing::last_user_messages(m_model)) {
      if (message.find("Existing to-dos") != std::string::npos) asked.push_back(std::move(message));
    }
    return asked;
  }
  // Returns copies, so the caller can look at the events after the lock is released.
  std::vector<shell::EmittedEvent> events(std::string_view name) {
    std::vector<shell::EmittedEvent> found;
    std::lock_guard lock(m_events_mutex);
    for (const auto& event : m_events) {
      if (event.event == name) found.push_back(event);
    }
    return found;
  }

  fs::path folder(const std::string& id = "m1") const { return storage::scoped_storage_root(m_store).value() / id; }
  // Every file of the meeting with its bytes, but for the model jobs' timing journal and the
  // record that keeps the meeting's agent session.
  std::map<std::string, std::string> meeting_files() const {
    // Keyed by path, so comparing two of these maps catches added, removed and changed files
    // alike, whatever order the directory is walked in.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder())) {
      if (!entry.is_regular_file() || entry.path().parent_path().filename() == "processing-timing" ||
          entry.path().filename() == "session.json") {
        continue;
      }
      files[entry.path().string()] = testing::read_file(entry.path());
    }
    return files;
  }

  const testing::PeerProcess& m_model = shared_model();
  testing::ScopedEnv m_env;
  shell::HeadlessShell m_shell;
  std::mutex m_events_mutex;
  std::vector<shell::EmittedEvent> m_events;
  // Only an initial value, as the member needs one; SetUp assigns the real store once `root` can
  // be used.
  storage::StorageRoot m_store = storage::StorageRoot::active_account("");
  sessions::SessionManagerState m_state;
};

TEST_F(TodosRecorrectionServerTest, ThePlanReplacesTheListsAndTheSummaryFollows) {
  // The corrected meeting is the open one here, which is why a to-do list event is expected at the
  // end.
  testing::run(m_state.manager->make_current_session("m1"));
  answer_with(kRecorrectionPlan);
  const auto envelope = recorrect();
  ASSERT_TRUE(envelope.success) << envelope.error.value_or("");
  // Success carries an empty JSON value, whereas a refusal has no data at all.
  EXPECT_EQ(envelope.data, core::Json());

  const auto asked = prompts();
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(asked[0].find("1. Update the deck [file: /m/deck.pptx]\n2. Share the deck [file: /m/a.pptx]\n"
                          "3. Share the deck [file: /m/b.pptx]\n4. Fill in the budget [needs file: budget sheet]\n"),
            std::string::npos)
      << asked[0];
  EXPECT_NE(asked[0].find("1. Call the vendor - Bo\n"), std::string::npos) << asked[0];
  EXPECT_NE(asked[0].find("We ship the budget on Friday."), std::string::npos) << asked[0];

  // "Share the deck" is gone because the plan does not mention it: showing an item to the model
  // does not keep it by itself. The saved order follows the plan's sections: file groups,
  // unattached files, new files.
  const auto saved = todos::read_session_todos(m_store, "m1").value();
  ASSERT_EQ(saved.size(), 3u);
  // The finished deck to-do keeps its run; the executing budget one starts again with its lines.
  EXPECT_EQ(saved[0].description, "update THE deck");
  EXPECT_EQ(saved[0].status, TodoStatus::Completed);
  EXPECT_EQ(saved[0].response, "Updated slide 3");
  EXPECT_EQ(saved[0].utterances, (std::vector<std::string>{"l1"}));
  EXPECT_EQ(saved[1].description, "Fill in the budget");
  EXPECT_EQ(saved[1].status, TodoStatus::Pending);
  // The plan cites U001 for this to-do, yet the old item's l2 is what stays: on a match the old
  // lines replace the cited ones.
  EXPECT_EQ(saved[1].utterances, (std::vector<std::string>{"l2"}));
  EXPECT_EQ(saved[2].description, "Write the launch plan");
  // No old item matches this one, so its lines can only come from the plan's own citation.
  EXPECT_FALSE(saved[2].utterances.empty());
  // Ids are given out anew, even to carried items: the deck to-do was t1 before. Nothing may rely
  // on an id surviving a re-correction.
  for (const auto& item : saved) EXPECT_TRUE(item.id.starts_with("task-")) << item.id;
  EXPECT_NE(testing::read_file(folder() / "todos.md").find("Write the launch plan"), std::string::npos);
  const auto human_only = load_all_action_items(m_store, "m1");
  ASSERT_EQ(human_only.size(), 1u);
  // The same rule holds for people's tasks: the old l2 wins over the cited U001.
  EXPECT_EQ(human_only[0].utterances, (std::vector<std::string>{"l2"}));

  const std::string summary = testing::read_file(folder() / "summary.md");
  EXPECT_EQ(summary.find("Old item"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Write the launch plan"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Call the vendor"), std::string::npos) << summary;
  const auto notes = events("notes:produced");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].payload["sessionId"], "m1");
  // The event carries the text exactly as stored, so a listener and the file cannot disagree.
  EXPECT_EQ(notes[0].payload["notes"][0]["content"], summary);
  EXPECT_EQ(notes[0].payload["notes"][0]["id"], "note-m1");
  const auto lists = events("todo:list");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].payload.size(), 3u);
}

TEST_F(TodosRecorrectionServerTest, WithoutASummaryTheCitationsAreBoundAgainAndAFailedStoreKeepsTheOldFile) {
  // Opens m2 while the command works on m1, the default of recorrect().
  testing::run(m_state.manager->make_current_session("m2"));
  fs::remove(folder() / "summary.md");
  answer_with(kRecorrectionPlan);
  const auto bound = recorrect();
  ASSERT_TRUE(bound.success) << bound.error.value_or("");
  const std::string citations = testing::read_file(folder() / "data" / "summary_citations.json");
  // The to-do's description turns up as a citation entry, so the citations follow the new lists
  // even when there is no summary text to rewrite.
  EXPECT_NE(citations.find("Write the launch plan"), std::string::npos) << citations;
  EXPECT_FALSE(fs::exists(folder() / "summary.md"));
  // Another meeting is open: its list is left alone.
  EXPECT_TRUE(events("todo:list").empty());
  EXPECT_TRUE(events("notes:produced").empty());

  const std::string old_file = "{\"items\":[{\"bullet\":\"Kept\",\"utterances\":[\"l1\"]}]}";
  // Written before the refusing seam is in place and with recognisable content, so the last check
  // can tell an untouched file from a rebuilt one.
  testing::write_file(folder() / "data" / "summary_citations.json", old_file);
  CitationsRenameRefused refusing;
  // Declared after `refusing`, so it is destroyed first and never outlives the object it refers
  // to.
  storage::ScopedFileSystemSeam seam(refusing);
  const auto refused = recorrect();
  ASSERT_FALSE(refused.success);
  EXPECT_TRUE(refused.error.value_or("").starts_with("Failed to persist summary citations: ")) << *refused.error;
  EXPECT_EQ(testing::read_file(folder() / "data" / "summary_citations.json"), old_file);
}

TEST_F(TodosRecorrectionServerTest, RefusalsWriteNothing) {
  testing::TempDir partial_prompts;
  fs::copy(testing::prompt_documents_dir(), partial_prompts.path(), fs::copy_options::recursive);
  // The file exists but has no fenced block, and that is enough for the template to count as
  // unavailable.
  testing::write_file(partial_prompts / "workstream-todos-recorrect.md", "# without a fence\n");
  // Lives outside the table so that the run guard taken in the last case is still held while the
  // command runs; a local in that lambda would be released too early.
  std::optional<std::shared_ptr<sessions::RunGuard>> held;

  // The cases build on each other and must stay in this order. The third puts back the prompt
  // directory the second changed, and the last still has the blank answer scripted, so getting the
  // busy message shows that the gate refused before that answer counted.
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string id;
    std::string error;
  } cases[] = {
      {"unknown meeting", [] {}, "nobody", "session not found: nobody"},
      {"missing prompt", [&] { m_env.set("OPENCODE_PROMPTS_DIR", partial_prompts.path().string()); }, "m1",
       "Required prompt template unavailable: workstream-todos-recorrect.md"},
      {"blank answer",
       [&] {
         m_env.set("OPENCODE_PROMPTS_DIR", testing::prompt_documents_dir().string());
         answer_with(" \n ");
       },
       "m1", "LLM returned empty response for todos regen"},
      {"agent run going",
       [&] {
         auto guard = testing::run(storage::acquire_account_switch_read_guard());
         held = sessions::check_session_run_idle("m1", std::move(guard)).value();
       },
       "m1", std::string(sessions::kRunGateBusy)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // Taken after arrange(), so whatever the preparation itself writes is not held against the
    // command.
    const auto before = meeting_files();
    const auto envelope = recorrect(c.id);
    EXPECT_FALSE(envelope.success);
    EXPECT_EQ(envelope.error, c.error);
    EXPECT_FALSE(envelope.data);
    EXPECT_EQ(meeting_files(), before);
  }
  EXPECT_TRUE(events("todo:list").empty());
}

TEST_F(TodosRecorrectionServerTest, AMeetingWithoutToDosIsToldSoWithoutAskingTheModel) {
  // Only the to-do file goes; the tasks for people stay on disk, and they alone are not enough to
  // start a re-correction.
  fs::remove(folder() / "data" / "todos.json");
  const auto before = meeting_files();
  const auto envelope = recorrect();
  ASSERT_TRUE(envelope.success) << envelope.error.value_or("");
  EXPECT_EQ(envelope.data, core::Json());
  const auto lists = events("todo:list");
  // The empty list is still announced, exactly once, so a listener hears the outcome although
  // nothing was written.
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].payload, json::array());
  EXPECT_TRUE(testing::last_user_messages(m_model).empty());
  EXPECT_EQ(meeting_files(), before);
}

}  // namespace
}  // namespace quorvil::workstream
