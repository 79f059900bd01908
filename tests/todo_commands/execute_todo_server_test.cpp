// `execute_todo` against the agent server the program starts, the fake model scripting the
// agent's tool calls: the attached file is staged (working copy, pristine backup, owner in
// the registry), the agent edits the working copy only, the turn is checked in the server's
// transcript, the change becomes one edit record with its artifacts, and the to-do ends
// completed with the answer as its response; a turn whose every edit is refused fails with
// the targets proven unchanged, and one whose screenshot pick is refused fails with its reason.
#include "core/sha256.h"
#include "todo_commands/execute_todo_server_fixture.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;
using execute_server::ExecuteTodoServerTest;
using execute_server::kOriginal;

TEST_F(ExecuteTodoServerTest, TheAgentEditsTheWorkingCopyAndTheChangeIsRecorded) {
  const std::string edited = "line one\nline two, fixed\n";
  const std::string block = fmt::format("```files_modified\n[{{\"path\":\"{}\",\"backupPath\":\"\",\"summary\":\"x\"}}]\n```",
                                        working_copy().string());
  script_turn(Json::array({{{"name", "read"}, {"arguments", {{"filePath", working_copy().string()}}}},
                           patch_call(working_copy(), "-line two\n+line two, fixed")}),
              "I fixed the second line.\n" + block);
  EXPECT_EQ(execute(), (Json{{"success", true}, {"data", nullptr}}));

  EXPECT_EQ(text_of(original()), kOriginal);
  EXPECT_EQ(text_of(meeting() / "backup" / "notes.txt"), kOriginal);
  EXPECT_EQ(text_of(working_copy()), edited);
  EXPECT_EQ(Json::parse(text_of(meeting() / "data" / "staged-files.json")),
            (Json{{"version", 1}, {"files", {{{"source", fs::canonical(original()).string()}, {"file_name", "notes.txt"}}}}}));

  std::vector<std::string> statuses;
  for (const auto& payload : payloads("todo:status")) statuses.push_back(payload["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"executing", "completed"}));
  const auto fix = stored_fix();
  EXPECT_EQ(fix.status, todos::TodoStatus::Completed);
  EXPECT_EQ(fix.response, "I fixed the second line.");
  ASSERT_EQ(payloads("todo:updated").size(), 1u);

  const Json records = Json::parse(text_of(meeting() / "data" / "edited_files.json"));
  ASSERT_EQ(records.size(), 1u) << records.dump();
  EXPECT_EQ(records[0]["path"], working_copy().string());
  EXPECT_EQ(records[0]["backupPath"], (meeting() / "backup" / "notes.txt").string());
  EXPECT_EQ(records[0]["todoId"], "fix");
  EXPECT_EQ(payloads("file:edited").size(), 1u);
  EXPECT_EQ(artifact_types(), (std::vector<std::string>{"executionResult", "fileDiff", "fileSnapshot"}));

  // The prompt the model received: the meeting's context, the other to-do's marker, the task
  // with the working copy.
  const auto prompts = last_user_messages();
  auto prompt = std::find_if(prompts.begin(), prompts.end(), [](const std::string& p) { return p.find("Fix the notes") != std::string::npos; });
  ASSERT_NE(prompt, prompts.end());
  const auto context = prompt->find("## Meeting Context");
  const auto all = prompt->find("\u2192 Fix the notes");
  const auto done = prompt->find("\u2713 Call Ana");
  const auto task = prompt->find("- " + working_copy().string());
  EXPECT_TRUE(context < all && all < done && done < task && task != std::string::npos) << *prompt;
}

TEST_F(ExecuteTodoServerTest, ATurnWhoseEveryEditIsRefusedFailsWithTheTargetsUnchanged) {
  // The backup is the program's: the guard refuses the agent's write there.
  script_turn(Json::array({patch_call(meeting() / "backup" / "notes.txt", "-line two\n+x")}),
              "Done.");
  EXPECT_EQ(execute(), (Json{{"success", false},
                             {"error", "The file changes were rejected and no target file changed. Review the reported "
                                       "tool permissions before retrying."}}));
  EXPECT_EQ(text_of(original()), kOriginal);
  EXPECT_EQ(text_of(meeting() / "backup" / "notes.txt"), kOriginal);
  EXPECT_EQ(text_of(working_copy()), kOriginal);
  EXPECT_EQ(stored_fix().status, todos::TodoStatus::Failed);
  EXPECT_FALSE(fs::exists(meeting() / "data" / "edited_files.json"));
}


TEST_F(ExecuteTodoServerTest, AScreenshotPickOverItsLimitFailsTheToDoOnItsRow) {
  const fs::path shots = meeting() / "data" / "visual-context";
  const std::string png = "\x89PNG\r\n\x1a\n a saved screenshot";
  const std::string name = core::sha256_hex(png) + ".png";
  testing::write_file(shots / name, png);
  testing::write_file(shots / "references.json",
                      R"([{"transcriptId":"l1","transcriptText":"the notes","speechTimestampMs":1,"capturedAtMs":1,)"
                      R"("observedUntilMs":1,"imageFile":")" + name + R"("}])");
  std::string eleven = "[";
  for (char c : std::string("0123456789a")) eleven += std::string(eleven.size() > 1 ? "," : "") + "\"" + std::string(64, c) + ".png\"";
  testing::script_replies(peer, Json::array({{{"contains", "Select the meeting screenshots needed"}, {"text", eleven + "]"}},
                                             {{"contains", "Fix the notes"}, {"text", "Done."}}}));
  const std::string refused =
      "Opencode execution failed: Task execution failed: Screenshot selection exceeds the 10-image limit; retry execution";
  EXPECT_EQ(execute(), (Json{{"success", false}, {"error", refused}}));
  EXPECT_EQ(stored_fix().status, todos::TodoStatus::Failed);
  EXPECT_EQ(stored_fix().error, refused);
  EXPECT_EQ(text_of(working_copy()), kOriginal);
}

std::size_t occurrences(const std::string& text, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

TEST_F(ExecuteTodoServerTest, TheRunWorksInTheMeetingsOwnAgentSessionInItsFolder) {
  // An id the server has never known: a new session replaces it.
  auto record = storage::load_session_metadata(storage::resolve_sessions_root(), "m").value();
  record.opencode_session_id = "ses_gone";
  ASSERT_TRUE(storage::save_session_metadata(storage::resolve_sessions_root(), record));
  script_turn(Json::array({patch_call(working_copy(), "-line two\n+line two, fixed")}), "Fixed.");
  EXPECT_EQ(execute(), (Json{{"success", true}, {"data", nullptr}}));
  const std::size_t mentions = occurrences(last_request_body(), "Fix the notes");
  const auto first = stored_agent_session();
  ASSERT_TRUE(first.has_value());
  EXPECT_NE(*first, "ses_gone");
  EXPECT_TRUE(first->starts_with("ses")) << *first;
  // The agent's instance is the meeting folder: it names it as its working directory.
  EXPECT_NE(last_request_body().find("Working directory: " + meeting().string() + "\\n"), std::string::npos);

  script_turn(Json::array({patch_call(working_copy(), "-line two, fixed\n+line two, fixed again")}), "Again.");
  EXPECT_EQ(execute("retry_todo"), (Json{{"success", true}, {"data", nullptr}}));
  EXPECT_EQ(stored_agent_session(), first);
  // The second turn went into the same session: the model sees the first prompt again.
  EXPECT_EQ(occurrences(last_request_body(), "Fix the notes"), 2 * mentions);
}

TEST_F(ExecuteTodoServerTest, FileToolsAndShellCommandsReachOnlyTheMeetingsWorkingPlaces) {
  const fs::path other = meeting().parent_path() / "other";
  fs::create_directories(other / "output");
  testing::write_file(other / "session.json", "{}");
  testing::write_file(other / "output" / "notes.txt", std::string(kOriginal));
  const char* tmpdir = std::getenv("TMPDIR");
  const fs::path temporary = fs::path(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") / "quorvil-scope-probe.txt";
  fs::remove(temporary);
  script_turn(Json::array({patch_call(working_copy(), "-line two\n+line two, fixed")}), "Staged.");
  ASSERT_EQ(execute(), (Json{{"success", true}, {"data", nullptr}}));
  const std::string backup_before = text_of(meeting() / "backup" / "notes.txt");

  const std::vector<fs::path> refused = {meeting() / "backup" / "notes.txt", meeting() / "session.json",
                                         meeting() / "data" / "todos.json", other / "output" / "notes.txt",
                                         temporary, original()};
  std::map<fs::path, std::string> before;
  for (const auto& target : refused) before[target] = fs::exists(target) ? text_of(target) : "";
  Json calls = Json::array();
  for (const auto& target : refused) {
    calls.push_back(fs::exists(target) ? patch_call(target, "+scribbled") : add_call(target, "scribbled"));
    calls.push_back(shell_call(fmt::format("echo scribbled >> '{}'", target.string())));
  }
  calls.push_back(shell_call(fmt::format("rm -rf '{}' '{}'", (meeting() / "backup").string(), (meeting() / "data").string())));
  script_turn(calls, "Done.");
  EXPECT_EQ(execute("retry_todo"),
            (Json{{"success", false},
                  {"error", "The file changes were rejected and no target file changed. Review the reported "
                            "tool permissions before retrying."}}));
  EXPECT_EQ(occurrences(last_request_body(), "Quorvil blocked this"), refused.size());
  // The program itself writes the to-do list as the run ends; nothing else wrote them.
  for (const auto& target : refused) {
    const std::string now = fs::exists(target) ? text_of(target) : "";
    EXPECT_EQ(now.find("scribbled"), std::string::npos) << target;
    if (target != meeting() / "data" / "todos.json") {
      EXPECT_EQ(now, before[target]) << target;
    }
  }
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(text_of(meeting() / "backup" / "notes.txt"), backup_before);
  EXPECT_TRUE(fs::exists(meeting() / "data" / "todos.json"));

  // The working copy, the meeting's own work in data/ and the office tools do work.
  const fs::path output = meeting() / "output";
  const std::string python_docx = fmt::format(
      "/usr/bin/python3 -c \"import docx; d = docx.Document(); d.add_paragraph('draft'); d.save('{0}')\" && "
      "/usr/bin/python3 -c \"import docx; d = docx.Document('{0}'); d.add_paragraph('edited'); d.save('{0}')\"",
      (output / "report.docx").string());
  script_turn(Json::array({shell_call(fmt::format("printf 'line one\\nby shell\\n' > '{}'", working_copy().string())),
                           shell_call(fmt::format("mkdir -p '{0}' && echo draft > '{0}/draft.md'",
                                                  (meeting() / "data" / "work").string())),
                           add_call(meeting() / "data" / "work" / "plan.md", "plan"),
                           shell_call(fmt::format("soffice --headless --convert-to pdf --outdir '{}' '{}'", output.string(),
                                                  working_copy().string())),
                           shell_call(python_docx)}),
              "Done.");
  EXPECT_EQ(execute("retry_todo"), (Json{{"success", true}, {"data", nullptr}}));
  EXPECT_EQ(text_of(working_copy()), "line one\nby shell\n");
  EXPECT_EQ(text_of(meeting() / "data" / "work" / "draft.md"), "draft\n");
  EXPECT_EQ(text_of(meeting() / "data" / "work" / "plan.md"), "plan\n");
  EXPECT_TRUE(text_of(output / "notes.pdf").starts_with("%PDF"));
  EXPECT_TRUE(text_of(output / "report.docx").starts_with("PK"));
  EXPECT_EQ(text_of(original()), kOriginal);
}

}  // namespace
}  // namespace quorvil::todo_commands
