// A to-do that is to make a new file, run against the agent server the program starts: it
// ends completed only when a file was written to the meeting's output folder, whatever the
// agent's reply says.
#include "todo_commands/execute_todo_server_fixture.h"
#include "todo_commands/new_file_check.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;
using execute_server::ExecuteTodoServerTest;

class ExecuteNewFileTodoTest : public ExecuteTodoServerTest {
 protected:
  std::vector<todos::IpcTodoItem> meeting_todos() const override {
    auto draft = todos::new_todo_item("fix", "Draft the agenda");
    draft.task_type = todos::TaskType::Doc;
    draft.creates_new_file = true;
    draft.attribution = todos::TodoAttribution::NewFile;
    return {draft};
  }
  void script_draft(const Json& tools, const std::string& answer) {
    testing::script_replies(peer, Json::array({{{"contains", "Draft the agenda"}, {"tools", tools}, {"text", answer}}}));
  }
};

TEST_F(ExecuteNewFileTodoTest, ARunThatWroteNoFileFailsWhateverTheReplySays) {
  const fs::path output = meeting() / "output";
  // The earlier draft in the folder is not this run's file: the run must write one.
  testing::write_file(output / "old-agenda.md", "old\n");
  struct Case {
    const char* what;
    Json tools;
    bool made;
    // The file the run leaves, with its text, when it made one.
    const char* file = nullptr;
    const char* text = nullptr;
  };
  const Case cases[] = {
      // The patch tool fails (there is no such file to update), and the reply claims the work.
      {"a failed tool call", Json::array({patch_call(output / "agenda.md", "-line two\n+agenda")}), false},
      {"no tool call at all", Json::array(), false},
      {"a new file in the output folder", Json::array({add_call(output / "agenda.md", "Agenda")}), true, "agenda.md", "Agenda\n"},
      {"the earlier draft rewritten", Json::array({shell_call(fmt::format("echo new > '{}'", (output / "old-agenda.md").string()))}),
       true, "old-agenda.md", "new\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(output / "agenda.md");
    script_draft(c.tools, "I wrote the agenda draft.");
    const Json expected = c.made ? Json{{"success", true}, {"data", nullptr}}
                                 : Json{{"success", false}, {"error", std::string(kNoNewFileMade)}};
    EXPECT_EQ(execute(), expected);
    const auto stored = stored_fix();
    EXPECT_EQ(stored.status, c.made ? todos::TodoStatus::Completed : todos::TodoStatus::Failed);
    EXPECT_EQ(stored.error, c.made ? std::nullopt : std::optional<std::string>(kNoNewFileMade));
    const auto statuses = payloads("todo:status");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back()["status"], c.made ? "completed" : "failed");
    if (c.file) {
      EXPECT_EQ(text_of(output / c.file), c.text);
    }
    EXPECT_EQ(fs::exists(output / "agenda.md"), c.file != nullptr && std::string_view(c.file) == "agenda.md");
  }
}

}  // namespace
}  // namespace quorvil::todo_commands
