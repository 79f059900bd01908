// Waiting to-dos attached to newly attached files against the agent server the program starts,
// with the fake model answering the assignment prompt (one server for the suite): the rule for
// one file, the model's assignment under strict matching, and the store, artifact and
// "todo:list" that follow.
#include <gtest/gtest.h>

#include <mutex>

#include "shell/headless/headless_shell.h"
#include "storage/account_scope.h"
#include "support/agent_sidecar.h"
#include "support/log_capture.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/summary_meeting.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_store.h"
#include "workstream/todo_file_assignment.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using todos::IpcTodoItem;
using todos::TaskType;
using todos::TodoAttribution;
using todos::TodoStatus;

// Builds a to-do that counts as waiting because its attribution is NeedsFile; the key is the
// document it waits for. The description "Update " plus the id shows up again in the prompt text
// checked below.
IpcTodoItem waiting_todo(std::string id, TaskType type, std::optional<std::string> key,
                    TodoStatus status = TodoStatus::Pending) {
  // The id is copied rather than moved, since the second argument reads it too and C++ does not
  // fix the order in which arguments are evaluated.
  auto todo = todos::new_todo_item(id, "Update " + id);
  todo.task_type = type;
  todo.attribution = TodoAttribution::NeedsFile;
  todo.group_key = std::move(key);
  todo.status = status;
  return todo;
}

class TodoFileAssignmentTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  // The base set-up runs first, and the store must point at the test's root before the meeting is
  // seeded and the manager is built on it. Session "m1" is made current last of these, once its
  // meeting exists.
  void SetUp() override {
    ProgramAgentTest::SetUp();
    m_env.set("OPENCODE_PROMPTS_DIR", testing::prompt_documents_dir().string());
    // A fatal assertion inside a helper returns from that helper alone; the macro makes SetUp stop
    // as well, so the tests do not go on with a null m_model.
    ASSERT_NO_FATAL_FAILURE(relay_through_shared_model(m_model));
    m_store = storage::StorageRoot::active_account(root / "data" / "sessions");
    testing::seed_summary_meeting(m_store, "m1");
    m_manager = std::make_unique<sessions::SessionManager>(m_store);
    testing::run(m_manager->make_current_session("m1"));
    m_shell.set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_events_mutex);
      if (event.event == "todo:list") m_lists.push_back(event.payload);
    });
  }
  void TearDown() override {
    // The sidecars are stopped before the base class tears down its part of the fixture.
    testing::run(agent::process_sidecar_manager()->stop_all_sidecars(), std::chrono::seconds(60));
    ProgramAgentTest::TearDown();
  }

  // Runs one assignment for session "m1" to its end, with 180 seconds to cover a model call. The
  // input is filled by position, and new_paths and context_paths have the same type, so swapping
  // them would still compile.
  TodoFileAssignment assign(std::vector<IpcTodoItem> list, std::vector<std::string> new_paths,
                            std::vector<std::string> context_paths) {
    TodoFileAssignmentInput input{{&m_shell, nullptr}, *m_manager, "m1", std::move(list), std::move(new_paths),
                                  std::move(context_paths), {}, *service, std::nullopt};
    return testing::run(assign_todo_files(std::move(input)), std::chrono::seconds(180));
  }
  // The prompts the model was asked, as the request bodies' text.
  std::vector<std::string> prompts() {
    std::vector<std::string> asked;
    for (const auto& request : testing::peer_requests(*m_model)) {
      const auto path = request["path"].get<std::string>();
      // Requests to other endpoints are left out, so an empty result means the model was not
      // asked. The body is dumped as JSON, so quotes and line breaks in it appear escaped to a
      // search.
      if (path.ends_with("/chat/completions") || path.ends_with("/responses")) asked.push_back(request["body"].dump());
    }
    return asked;
  }
  // Reads the to-dos back from the store instead of using the returned list, so the checks cover
  // what was really saved.
  std::vector<IpcTodoItem> stored() { return todos::read_session_todos(m_store, "m1").value(); }
  fs::path folder() const { return storage::scoped_storage_root(m_store).value() / "m1"; }
  std::vector<core::Json> lists() {
    // Returns a copy made under the lock, so a test can compare it while the observer stays
    // registered.
    std::lock_guard lock(m_events_mutex);
    return m_lists;
  }

  const testing::PeerProcess* m_model = nullptr;
  testing::ScopedEnv m_env;
  shell::HeadlessShell m_shell;
  // Holds a starting value until SetUp replaces it with the store under the test's root.
  storage::StorageRoot m_store = storage::StorageRoot::active_account("");
  std::unique_ptr<sessions::SessionManager> m_manager;
  std::mutex m_events_mutex;
  std::vector<core::Json> m_lists;
};

TEST_F(TodoFileAssignmentTest, OneFileBindsByRuleAndAnnouncesTheList) {
  testing::LogCapture log;
  const std::string budget = (root / "in" / "Budget.XLSX").string();
  // Both to-dos wait for the same document, but their types differ. The ".XLSX" extension fits the
  // Excel one whatever its case, so t1 is bound and the Ppt one keeps waiting, which gives a count
  // of 1 without a prompt.
  auto result = assign({waiting_todo("t1", TaskType::Excel, "budget sheet"), waiting_todo("t2", TaskType::Ppt, "budget sheet")},
                       {budget}, {budget});
  EXPECT_EQ(result.arm, "single_file_code_bind");
  EXPECT_EQ(result.bound_count, 1U);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_TRUE(log.contains("[dev-499] attach bind arm=single_file_code_bind bound_count=1 session=m1"));
  EXPECT_TRUE(prompts().empty());

  const auto saved = stored();
  ASSERT_EQ(saved.size(), 2U);
  EXPECT_EQ(saved[0].target_files, std::vector<std::string>{budget});
  EXPECT_EQ(saved[0].attribution, TodoAttribution::File);
  // The document hint moves to spent_hint once the to-do has its file, so what it was waiting for
  // is not lost.
  EXPECT_EQ(saved[0].spent_hint, "budget sheet");
  EXPECT_EQ(saved[1].attribution, TodoAttribution::NeedsFile);
  EXPECT_EQ(saved, result.todos);
  // One announcement carries the full saved list, including the to-do that was not bound; the
  // artifact below must hold the same items.
  EXPECT_EQ(lists(), std::vector<core::Json>{todos::todo_items_to_json(saved)});
  const auto artifact = todos::load_todo_list_artifact(storage::account_artifacts_dir(), "m1");
  ASSERT_TRUE(artifact);
  EXPECT_EQ(*artifact, saved);

  // Two files and no to-do waiting: no model is asked and nothing is stored again.
  auto filed = todos::new_todo_item("f1", "Filed");
  filed.attribution = TodoAttribution::File;
  auto none = assign({filed}, {"/in/a.docx", "/in/b.docx"}, {"/in/a.docx", "/in/b.docx"});
  EXPECT_EQ(none.arm, "no_locked_groups");
  EXPECT_EQ(none.bound_count, 0U);
  EXPECT_TRUE(log.contains("[dev-499] attach bind arm=no_locked_groups bound_count=0 session=m1"));
  EXPECT_TRUE(prompts().empty());
  // The run with the "Filed" to-do returned without writing: the store still holds the two items
  // of the first run, and no second announcement came.
  EXPECT_EQ(stored(), saved);
  EXPECT_EQ(lists().size(), 1U);
  // With neither to-dos nor paths the answer is "no_new_paths", so the check for new files comes
  // before the check for waiting to-dos.
  EXPECT_EQ(assign({}, {}, {}).arm, "no_new_paths");
}

TEST_F(TodoFileAssignmentTest, TheModelsFencedAssignmentBindsTheStoredPath) {
  const std::string plan = (root / "docs" / "plan.docx").string();
  const std::string sheet = (root / "Budget.xlsx").string();
  // The reply puts prose before the fence, writes t1's file with a backslash and other letter
  // case, names t1 a second time, and uses the unknown id "zz". Of its four assignments one binds:
  // t1 to plan.docx.
  testing::script_replies(
      *m_model, core::Json::array({{{"contains", "document mentioned: quarterly plan"},
                                   {"text", "Sure.\n```json\n{\"assignments\":[{\"todo_id\":\"t1\",\"file\":"
                                            "\"docs\\\\Plan.DOCX\"},{\"todo_id\":\"t3\",\"file\":\"budget.xlsx\"},"
                                            "{\"todo_id\":\"t1\",\"file\":\"budget.xlsx\"},"
                                            "{\"todo_id\":\"zz\",\"file\":\"budget.xlsx\"}]}\n```"}}}));
  auto result = assign({waiting_todo("t1", TaskType::Doc, "quarterly plan"), waiting_todo("t2", TaskType::Excel, "budget"),
                        waiting_todo("t3", TaskType::Excel, "budget", TodoStatus::Completed)},
                       {plan}, {sheet, plan});
  EXPECT_EQ(result.arm, "model_assignment");
  EXPECT_EQ(result.bound_count, 1U);
  const auto asked = prompts();
  ASSERT_EQ(asked.size(), 1U);
  // The completed t3 is still listed in the prompt, but the answer given for it does not attach a
  // file.
  EXPECT_NE(asked[0].find("- id: t3 | task: Update t3 | document mentioned: budget | type: Excel"), std::string::npos)
      << asked[0];
  const auto saved = stored();
  // What is stored is the path that was passed in, not the model's spelling "docs\Plan.DOCX".
  EXPECT_EQ(saved[0].target_files, std::vector<std::string>{plan});
  EXPECT_EQ(saved[1].attribution, TodoAttribution::NeedsFile);
  EXPECT_EQ(saved[2].attribution, TodoAttribution::NeedsFile);
  EXPECT_EQ(lists().size(), 1U);
}

TEST_F(TodoFileAssignmentTest, NothingBindsWhenTheModelCannotSayWhichFile) {
  testing::LogCapture log;
  // Two folders hold a file of the same name, so the model's bare "notes.txt" fits both and
  // neither is chosen.
  const std::vector<std::string> notes = {"/a/notes.txt", "/b/notes.txt"};
  // The first reply matches the prompt that mentions "notes". The second has no condition and
  // serves the later run, whose to-dos mention "a" and "b", with a 400.
  testing::script_replies(*m_model, core::Json::array({{{"contains", "document mentioned: notes"},
                                                       {"text", R"({"assignments":[{"todo_id":"t1","file":"notes.txt"}]})"}},
                                                      {{"status", 400}, {"message", "model refused"}}}));
  const std::vector<IpcTodoItem> list = {waiting_todo("t1", TaskType::Doc, "notes")};
  auto shared_name = assign(list, notes, notes);
  EXPECT_EQ(shared_name.arm, "model_assignment");
  EXPECT_EQ(shared_name.bound_count, 0U);
  EXPECT_TRUE(log.contains("[dev-499] attach bind arm=model_assignment bound_count=0 session=m1"));

  auto refused = assign({waiting_todo("t1", TaskType::Doc, "a"), waiting_todo("t2", TaskType::Doc, "b")}, {"/in/x.docx"},
                        {"/in/x.docx"});
  EXPECT_EQ(refused.bound_count, 0U);
  EXPECT_EQ(log.count("[dev-499] assignment call failed: "), 1U);
  // Neither run bound anything, so the to-do file was not even created. A failed model call ends
  // as a log line and a count of 0.
  EXPECT_FALSE(fs::exists(folder() / "data" / "todos.json"));
  EXPECT_TRUE(lists().empty());
}

// One new file while a to-do waits for another document: the rule does not take it, and the
// model's answer decides, here attaching only the to-do it names.
TEST_F(TodoFileAssignmentTest, AToDoWaitingForAnotherDocumentGoesOnlyWhereTheModelSays) {
  const std::string team = (root / "in" / "Team list.docx").string();
  testing::script_replies(*m_model, core::Json::array({{{"contains", "document mentioned: agenda.md"},
                                                       {"text", R"({"assignments":[{"todo_id":"t2","file":"Team list.docx"}]})"}}}));
  // Both to-dos have the fitting type and the same hint, but "agenda.md" names another document
  // than "Team list.docx". One prompt covers the two of them.
  auto result = assign({waiting_todo("t1", TaskType::Doc, "agenda.md"), waiting_todo("t2", TaskType::Doc, "agenda.md")},
                       {team}, {team});
  EXPECT_EQ(result.arm, "model_assignment");
  EXPECT_EQ(result.bound_count, 1U);
  EXPECT_EQ(prompts().size(), 1U);
  const auto saved = stored();
  ASSERT_EQ(saved.size(), 2U);
  EXPECT_EQ(saved[0].attribution, TodoAttribution::NeedsFile);
  EXPECT_EQ(saved[0].target_files, std::nullopt);
  EXPECT_EQ(saved[1].target_files, std::vector<std::string>{team});
}

TEST_F(TodoFileAssignmentTest, AFailedStoreIsTheRunsErrorAndAnnouncesNothing) {
  testing::LogCapture log;
  // A non-empty directory stands where the to-do file belongs, so writing that file must fail.
  fs::create_directories(folder() / "data" / "todos.json" / "blocked");
  auto result = assign({waiting_todo("t1", TaskType::Code, std::nullopt)}, {"/in/tool.py"}, {"/in/tool.py"});
  // The count tells what was bound in memory, not what was saved: it is 1 here although the store
  // failed. The error field is what shows the difference.
  EXPECT_EQ(result.bound_count, 1U);
  ASSERT_TRUE(result.error);
  EXPECT_TRUE(log.contains("[dev-499] attach bind persist failed: " + *result.error)) << *result.error;
  // The announcement and the artifact depend on a successful store, so a failure leaves neither of
  // them behind.
  EXPECT_TRUE(lists().empty());
  EXPECT_FALSE(todos::load_todo_list_artifact(storage::account_artifacts_dir(), "m1"));
}

}  // namespace
}  // namespace quorvil::workstream
