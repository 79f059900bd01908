// A to-do of the opened meeting run from its row in the chat window under a private X server:
// the agent server the program starts, model_peer scripting its edit of the working copy,
// carries it out; the row goes from in progress to done, the changed file appears as a card,
// a to-do that names no file shows why it cannot run on its row, and a to-do on a Word
// document has the agent run the document skill's script on its working copy; the document's
// change is undone from its card.
#include "shell/todo_run_page_fixture.h"
#include "sidecars/runtime_discovery.h"
#include "support/docx_probe.h"

namespace quorvil::todo_commands {
namespace {

using namespace run_page;

class TodoRunPageTest : public TodoRunShellTest {
 protected:
  // A meeting "m" with notes.txt and report.docx attached, a to-do bound to each and one that
  // names no file.
  void make_meeting() {
    ASSERT_NO_FATAL_FAILURE(run_page::save_planning_meeting(root, meeting(), {{"notes.txt", "line one\n"}}));
    auto made = testing::python_output("import docx, sys\nd = docx.Document(); d.add_paragraph('Budget'); d.save(sys.argv[1])",
                                       {report().string()});
    ASSERT_TRUE(made) << made.error().message;
    auto record = storage::load_session_metadata(storage::resolve_sessions_root(), kMeeting).value();
    record.context_files.push_back(report().string());
    ASSERT_TRUE(storage::save_session_metadata(storage::resolve_sessions_root(), record));
    auto fix = todos::new_todo_item("fix", "Fix the notes");
    fix.target_files = std::vector<std::string>{"notes.txt"};
    auto loose = todos::new_todo_item("loose", "Think about it");
    auto approve = todos::new_todo_item("approve", "Add the board's approval");
    approve.task_type = todos::TaskType::Doc;
    approve.target_files = std::vector<std::string>{"report.docx"};
    testing::write_file(meeting() / "data" / "todos.json", todos::serialize_todo_list_pretty({fix, loose, approve}));
  }
  fs::path report() const { return root / "user" / "report.docx"; }
};

TEST_F(TodoRunPageTest, APersonRunsAToDoAndSeesTheChangedFile) {
  make_meeting();
  const std::string working = (meeting() / "output" / "notes.txt").string();
  // The model holds its answer until the row has been seen in progress.
  testing::script_replies(
      peer, Json::array({{{"contains", "Fix the notes"},
                          {"hold", "run"},
                          {"tools", Json::array({{{"name", "apply_patch"},
                                                  {"arguments", {{"patchText", "*** Begin Patch\n*** Update File: " + working +
                                                                                   "\n@@\n-line one\n+line one, fixed\n*** End Patch"}}}}})},
                          {"text", "I fixed the notes."}}}));
  // Signed in with the relay's token: the task runs on the account's model.
  ASSERT_TRUE(host->states().state<account::AuthState>().token_store->save("relay-token"));
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"todo-run-fix\"]')?.textContent ?? null;", "Run"));

  click("[data-testid=\"todo-run-fix\"]");
  EXPECT_TRUE(shows(status_of("fix"), "In progress", std::chrono::seconds(120)));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-run-loose\"]').disabled;", true));
  EXPECT_TRUE(pictured("todo-run-executing", {"[data-testid=\"todo-row-fix\"]"}));
  testing::release_held_answers(peer, "run");

  EXPECT_TRUE(shows(status_of("fix"), "Done", std::chrono::seconds(180)));
  EXPECT_TRUE(shows(R"(return [...document.querySelectorAll('[data-testid="file-card"]')].map(c =>
      [...c.children].map(p => p.textContent));)",
                    Json::array({Json::array({"notes.txt", (meeting() / "output").string(), "Fix the notes"})})));
  EXPECT_EQ(testing::read_file(working), "line one, fixed\n");
  EXPECT_EQ(testing::read_file(root / "user" / "notes.txt"), "line one\n");
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-run-fix\"]')?.textContent ?? null;", "Run again"));
  EXPECT_TRUE(pictured("todo-run-completed", {"[data-testid=\"todo-row-fix\"]"}));
  EXPECT_TRUE(pictured("todo-run-file-card", {"[data-testid=\"file-card\"]"}));

  click("[data-testid=\"todo-run-loose\"]");
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"todo-row-error-loose\"]')?.textContent ?? null;",
                    "Todo is not filed to a document yet \u2014 drop it on a file group first"));
  EXPECT_TRUE(shows(status_of("loose"), "To do"));
  EXPECT_TRUE(pictured("todo-run-refused", {"[data-testid=\"todo-row-loose\"]"}));

  // The Word document: the agent runs the skill's script on the working copy with the system's
  // Python, and the document gets its card beside the notes'.
  const std::string report_copy = (meeting() / "output" / "report.docx").string();
  const auto skills = sidecars::find_skills_resource_dir();
  ASSERT_TRUE(skills.has_value());
  const std::string user_report = testing::read_file(report());
  testing::script_replies(
      peer, Json::array({{{"contains", "Add the board's approval"},
                          {"tools", Json::array({{{"name", "bash"},
                                                  {"arguments",
                                                   {{"command", fmt::format("/usr/bin/python3 '{}' append '{}' 'Approved by the board'",
                                                                            (*skills / "docx" / "scripts" / "docx_edit.py").string(),
                                                                            report_copy)},
                                                    {"description", "Add the paragraph"}}}}})},
                          {"text", "I added the approval."}}}));
  click("[data-testid=\"todo-run-approve\"]");
  EXPECT_TRUE(shows(status_of("approve"), "Done", std::chrono::seconds(180)));
  EXPECT_TRUE(shows(R"(return [...document.querySelectorAll('[data-testid="file-card"]')].map(c =>
      [...c.children].map(p => p.textContent));)",
                    Json::array({Json::array({"notes.txt", (meeting() / "output").string(), "Fix the notes"}),
                                 Json::array({"report.docx", (meeting() / "output").string(), "Add the board's approval"})})));
  auto paragraphs = testing::python_output(
      "import docx, sys\nprint('|'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))", {report_copy});
  ASSERT_TRUE(paragraphs) << paragraphs.error().message;
  EXPECT_EQ(*paragraphs, "Budget|Approved by the board\n");
  EXPECT_EQ(testing::read_file(report()), user_report);
  EXPECT_TRUE(pictured("todo-run-docx", {"[data-testid=\"todo-row-approve\"]"}));
  EXPECT_TRUE(pictured("todo-run-docx-card", {"[data-testid=\"file-card\"]:last-child"}));

  // Undo the document's change from its card: the working copy is its backup again, byte for
  // byte, and the card goes. Without a backup the undo's failure is on screen.
  const std::string report_backup = testing::read_file(meeting() / "backup" / "report.docx");
  const auto menu_on = [this](const std::string& card) {
    ASSERT_TRUE(host->eval("chatbot", "document.querySelector(" + Json(card).dump() +
                                          ").dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true}));"
                                          " return true;"));
    ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"menu-undo-changes\"]') !== null;", true));
  };
  menu_on("[data-testid=\"file-card\"]:last-child");
  EXPECT_TRUE(pictured("todo-run-undo-menu", {".meetings-edited-files"}));
  click("[data-testid=\"menu-undo-changes\"]");
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"undo-confirm\"]')?.textContent.includes('report.docx') ?? false;", true));
  EXPECT_TRUE(pictured("todo-run-undo-confirm", {"[data-testid=\"undo-confirm\"]"}));
  click("[data-testid=\"undo-confirm-button\"]");
  const std::string names = "return [...document.querySelectorAll('.file-card-name')].map(n => n.textContent);";
  EXPECT_TRUE(shows(names, Json::array({"notes.txt"})));
  EXPECT_EQ(testing::read_file(report_copy), report_backup);
  EXPECT_TRUE(pictured("todo-run-undone", {"[data-testid=\"file-card\"]"}));

  fs::remove(meeting() / "backup" / "notes.txt");
  menu_on("[data-testid=\"file-card\"]");
  click("[data-testid=\"menu-undo-changes\"]");
  click("[data-testid=\"undo-confirm-button\"]");
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"file-undo-error\"]')?.textContent ?? null;",
                    "Storage error: Invalid path: Undo file is missing"));
  EXPECT_TRUE(shows(names, Json::array({"notes.txt"})));
  EXPECT_EQ(testing::read_file(working), "line one, fixed\n");
  EXPECT_TRUE(pictured("todo-run-undo-error", {"[data-testid=\"file-undo-error\"]"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::todo_commands
