// A to-do of the opened meeting run from its row in the chat window under a private X server:
// the agent server the program starts, model_peer scripting its edit of the working copy,
// carries it out; the row goes from in progress to done, the changed file appears as a card,
// a to-do that names no file shows why it cannot run on its row, and a to-do on a Word
// document has the agent run the document skill's script on its working copy; the document's
// change is undone from its card. The whole journey of a person: a file copied in the file
// manager pasted on the meeting's context files with Ctrl+V, a to-do written for it and dragged
// onto its group, run, the changed file opened from its card and its change undone.
#include "shell/todo_run_page_fixture.h"
#include "sidecars/runtime_discovery.h"
#include "support/clipboard_owner.h"
#include "support/docx_probe.h"
#include "support/wait.h"

namespace quorvil::todo_commands {
namespace {

using namespace run_page;

// The names on the meeting's file cards, in order.
constexpr const char* kCardNames = "return [...document.querySelectorAll('.file-card-name')].map(n => n.textContent);";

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
    testing::write_file(meeting() / "data" / "todos.json", todos::serialize_todo_list_pretty({fix, loose, approve}).value());
  }
  fs::path report() const { return root / "user" / "report.docx"; }

  // Opens the context menu of the file card `card`, as a right click does.
  void menu_on(const std::string& card) {
    ASSERT_TRUE(host->eval("chatbot", "document.querySelector(" + Json(card).dump() +
                                          ").dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true}));"
                                          " return true;"));
    ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"menu-undo-changes\"]') !== null;", true));
  }
  // With the notes' backup gone, Undo changes on its card puts the undo's failure on screen and
  // leaves the card and the edited working copy as they were.
  void expect_undo_refused_without_backup(const std::string& working, const std::string& picture) {
    fs::remove(meeting() / "backup" / "notes.txt");
    ASSERT_NO_FATAL_FAILURE(menu_on("[data-testid=\"file-card\"]"));
    click("[data-testid=\"menu-undo-changes\"]");
    click("[data-testid=\"undo-confirm-button\"]");
    EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"file-undo-error\"]')?.textContent ?? null;",
                      "Storage error: Invalid path: Undo file is missing"));
    EXPECT_TRUE(shows(kCardNames, Json::array({"notes.txt"})));
    EXPECT_EQ(testing::read_file(working), "line one, fixed\n");
    EXPECT_TRUE(pictured(picture, {"[data-testid=\"file-undo-error\"]"}));
  }
  // The model's edit of the notes' working copy for the to-do "Fix the notes".
  void script_notes_fix(const std::string& working) {
    testing::script_replies(
        peer, Json::array({{{"contains", "Fix the notes"},
                            {"tools", Json::array({{{"name", "apply_patch"},
                                                    {"arguments", {{"patchText", "*** Begin Patch\n*** Update File: " + working +
                                                                                     "\n@@\n-line one\n+line one, fixed\n*** End Patch"}}}}})},
                            {"text", "I fixed the notes."}}}));
  }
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
  menu_on("[data-testid=\"file-card\"]:last-child");
  EXPECT_TRUE(pictured("todo-run-undo-menu", {".meetings-edited-files"}));
  click("[data-testid=\"menu-undo-changes\"]");
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"undo-confirm\"]')?.textContent.includes('report.docx') ?? false;", true));
  EXPECT_TRUE(pictured("todo-run-undo-confirm", {"[data-testid=\"undo-confirm\"]"}));
  click("[data-testid=\"undo-confirm-button\"]");
  EXPECT_TRUE(shows(kCardNames, Json::array({"notes.txt"})));
  EXPECT_EQ(testing::read_file(report_copy), report_backup);
  EXPECT_TRUE(pictured("todo-run-undone", {"[data-testid=\"file-card\"]"}));

  ASSERT_NO_FATAL_FAILURE(expect_undo_refused_without_backup(working, "todo-run-undo-error"));
  (void)host->shell().close_window("chatbot");
}

TEST_F(TodoRunPageTest, APersonAttachesAFileRunsAToDoOnItOpensTheResultAndUndoesIt) {
  ASSERT_NO_FATAL_FAILURE(run_page::save_planning_meeting(root, meeting(), {}));
  const fs::path notes = root / "user" / "notes.txt";
  testing::write_file(notes, "line one\n");
  const std::string working = (meeting() / "output" / "notes.txt").string();
  // The desktop's opener is a stub that records what it is asked to open.
  fs::create_directories(root / "bin");
  testing::write_file(root / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"$OPENER_LOG\"\n");
  fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  env.set("PATH", (root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
  env.set("OPENER_LOG", (root / "opened").string());
  ASSERT_TRUE(host->states().state<account::AuthState>().token_store->save("relay-token"));
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);
  ASSERT_TRUE(shows("return document.querySelector('.meetings-context') !== null;", true));

  // notes.txt copied in the file manager and pasted on the context files with Ctrl+V.
  auto copied = testing::hold_clipboard(host->x(), root, "text/uri-list", "file://" + notes.string() + "\r\n");
  ASSERT_TRUE(copied);
  ASSERT_TRUE(shows("const section = document.querySelector('.meetings-context');"
                    "section.scrollIntoView({block: 'center'}); section.focus();"
                    "return document.activeElement === section;", true));
  auto pressed = host->x().press("Quorvil Chat", "ctrl+v");
  ASSERT_TRUE(pressed) << pressed.error().message;
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-context-file')].map(f => f.title);", Json::array({notes.string()})));
  EXPECT_EQ(storage::load_session_metadata(storage::resolve_sessions_root(), kMeeting)->context_files,
            std::vector<std::string>{notes.string()});
  EXPECT_TRUE(pictured("todo-journey-attached", {".meetings-context-file"}));

  // A to-do written for it and dragged onto its group.
  click(".todo-add-open");
  ASSERT_TRUE(host->eval("chatbot", "const f = document.querySelector('.todo-add-description');"
                                    "Object.getOwnPropertyDescriptor(Object.getPrototypeOf(f), 'value').set.call(f, 'Fix the notes');"
                                    "f.dispatchEvent(new Event('input', {bubbles: true}));"
                                    "document.querySelector('.todo-add').requestSubmit(); return true;"));
  const std::string find_row = "return [...document.querySelectorAll('.meetings-todo')].find(r => r.textContent.includes('Fix the notes'))?.dataset.todoId ?? null;";
  std::string id;
  ASSERT_TRUE(testing::wait_until([&] {
    auto found = host->eval("chatbot", find_row);
    if (found && found->is_string()) id = found->get<std::string>();
    return !id.empty();
  }, std::chrono::seconds(30)));
  const std::string group = ".todo-group[data-group-path=" + Json(notes.string()).dump() + "]";
  ASSERT_TRUE(shows("return document.querySelector(" + Json(group).dump() + ") !== null && "
                    "[...document.querySelectorAll('.todo-group button')].every(b => !b.disabled);", true));
  ASSERT_TRUE(host->eval("chatbot", "const row = document.querySelector('[data-testid=\"todo-row-" + id + "\"]');"
                                    "const to = document.querySelector(" + Json(group).dump() + ");"
                                    "row.dispatchEvent(new Event('dragstart', {bubbles: true}));"
                                    "to.dispatchEvent(new Event('dragover', {bubbles: true, cancelable: true}));"
                                    "to.dispatchEvent(new Event('drop', {bubbles: true})); return true;"));
  const std::string in_group = "return document.querySelector(" + Json(group + " [data-testid=\"todo-row-" + id + "\"]").dump() + ") !== null;";
  ASSERT_TRUE(shows(in_group, true));
  EXPECT_TRUE(pictured("todo-journey-bound", {group + " .todo-group-head", "[data-testid=\"todo-row-" + id + "\"]"}));

  // Run: the row is done and the changed file has its card.
  script_notes_fix(working);
  const std::string run = "[data-testid=\"todo-run-" + id + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + run + "')?.disabled === false;", true));
  click(run);
  EXPECT_TRUE(shows(status_of(id), "Done", std::chrono::seconds(180)));
  EXPECT_TRUE(shows(kCardNames, Json::array({"notes.txt"})));
  EXPECT_EQ(testing::read_file(working), "line one, fixed\n");
  EXPECT_TRUE(pictured("todo-journey-card", {"[data-testid=\"file-card\"]"}));

  // Open from the card's menu: the desktop's opener gets the working copy.
  ASSERT_NO_FATAL_FAILURE(menu_on("[data-testid=\"file-card\"]"));
  EXPECT_TRUE(pictured("todo-journey-menu", {".meetings-edited-files"}));
  click("[data-testid=\"menu-open-file\"]");
  EXPECT_TRUE(testing::wait_until([&] { return fs::exists(root / "opened") && testing::read_file(root / "opened") == "1\n" + working + "\n"; }))
      << (fs::exists(root / "opened") ? testing::read_file(root / "opened") : "nothing was opened");
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"file-card-menu\"]') === null && "
                    "document.querySelector('[data-testid=\"file-undo-error\"]') === null;", true));
  EXPECT_TRUE(pictured("todo-journey-opened", {"[data-testid=\"file-card\"]"}));

  // Undo changes, confirmed: the working copy is its backup again and the card goes.
  ASSERT_NO_FATAL_FAILURE(menu_on("[data-testid=\"file-card\"]"));
  click("[data-testid=\"menu-undo-changes\"]");
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"undo-confirm\"]')?.textContent.includes('notes.txt') ?? false;", true));
  EXPECT_TRUE(pictured("todo-journey-undo-confirm", {"[data-testid=\"undo-confirm\"]"}));
  click("[data-testid=\"undo-confirm-button\"]");
  EXPECT_TRUE(shows(kCardNames, Json::array()));
  EXPECT_EQ(testing::read_file(working), testing::read_file(meeting() / "backup" / "notes.txt"));
  EXPECT_TRUE(pictured("todo-journey-undone", {"[data-testid=\"todo-row-" + id + "\"]"}));

  // Run again, then undo without the backup: the undo's failure is on screen.
  click(run);
  EXPECT_TRUE(shows(kCardNames, Json::array({"notes.txt"}), std::chrono::seconds(180)));
  EXPECT_TRUE(shows(status_of(id), "Done"));
  ASSERT_NO_FATAL_FAILURE(expect_undo_refused_without_backup(working, "todo-journey-undo-error"));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::todo_commands
