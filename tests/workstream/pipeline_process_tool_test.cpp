// The registry's tool "pipeline_process" through mcp_pipeline_process: with the agent server
// the program starts from the key file and model_peer behind it, a stored meeting's summary is
// written and the run's five facts answered; the failures of a run are its own messages.
#include <gtest/gtest.h>

#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"
#include "support/agent_sidecar.h"
#include "support/command_harness.h"
#include "support/pipeline_model.h"
#include "support/temp_dir.h"
#include "workstream/pipeline_process_tool.h"
#include "workstream/workstream_fixture.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using core::Json;

class PipelineProcessToolTest : public testing::ProgramAgentTest {
 protected:
  void SetUp() override {
    ProgramAgentTest::SetUp();
    env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    // Registers the real tool, so the cases go through the registry's lookup and the tool's own
    // reading of its arguments.
    tools::ToolRegistry registry{"test-tools", "1"};
    registry.register_tool(make_pipeline_process_tool());
    harness.states().manage(std::make_shared<tools::McpServerState>(std::move(registry)));
  }
  // This fixture does not ask for a shared server, so whatever a case started is stopped here,
  // ahead of the base class's clean-up.
  void TearDown() override {
    testing::stop_program_agent_servers();
    ProgramAgentTest::TearDown();
  }
  // Checks that the command answered. A run that failed would still pass here and show up as
  // "success": false in the returned value.
  Json process(const Json& payload) {
    auto answer = harness.call("mcp_pipeline_process", payload, {}, kRunLimit);
    EXPECT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
    return answer ? answer->value : Json();
  }
  static fs::path folder(const std::string& id) {
    return storage::scoped_storage_root(storage::resolve_sessions_root()).value() / id;
  }
  // A stored meeting whose transcript holds `lines`.
  static void make_meeting(const std::string& id, const std::vector<std::string>& lines) {
    // Returns void so that ASSERT can be used. A failed ASSERT leaves this function alone, and the
    // calling case goes on.
    const auto root = storage::resolve_sessions_root();
    storage::SessionMetadata record;
    record.id = id;
    record.name = "Meeting " + id;
    record.state = storage::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    fs::create_directories(folder(id) / "data");
    ASSERT_TRUE(storage::save_session_metadata(root, record));
    std::vector<storage::TranscriptLine> stored;
    for (const auto& text : lines) {
      storage::TranscriptLine line;
      // The size is read before the line is added, so the ids run l1, l2 and so on. An empty
      // `lines` still stores a transcript, one without lines.
      line.id = "l" + std::to_string(stored.size() + 1);
      line.text = text;
      stored.push_back(std::move(line));
    }
    ASSERT_TRUE(storage::save_final_transcript(root, id, stored));
  }

  testing::CommandHarness harness;
};

TEST_F(PipelineProcessToolTest, AStoredMeetingIsSummarisedAndTheRunReported) {
  testing::PipelineModel model(root / "api_keys.toml");
  model.answer(testing::kTwoTasks, testing::kSummaryAnswer);
  const std::string id = "2026-03-01_100000";
  make_meeting(id, {"Bo books the venue for Friday."});
  const Json done = process({{"sessionId", id}});
  // tasksFound is 0 because the meeting has no stored to-dos. The two tasks in the scripted answer
  // stay unused, as this run asks for a summary and does not extract tasks. Comparing the dumps
  // also pins how the numbers are written.
  EXPECT_EQ(done.dump(), Json({{"success", true},
                               {"content", {{"sessionId", id}, {"stage", "ready"}, {"success", true},
                                            {"tasksExecuted", 0}, {"tasksFound", 0}}}})
                             .dump());
  EXPECT_NE(testing::read_file(folder(id) / "summary.md").find("The budget goes out on Friday."), std::string::npos);
  // The flag changes nothing in the run.
  EXPECT_EQ(process({{"sessionId", id}, {"autoExecute", true}}), done);
}

TEST_F(PipelineProcessToolTest, ARunThatCannotStartAnswersItsOwnMessage) {
  make_meeting("2026-03-01_110000", {});
  // The first two cases fail inside the run, the last two while the tool reads its input.
  // autoExecute may be left out but not given as null, whereas pipeline_process_session accepts
  // null in that place of its array form.
  const struct {
    Json arguments;
    std::string error;
  } cases[] = {
      {{{"sessionId", "2026-03-01_110000"}}, "Transcript is empty; run ASR first"},
      {{{"sessionId", "../x"}}, "Failed to load transcript: Invalid path: Invalid session ID"},
      {{{"sessionId", 7}}, "Invalid input: invalid type: integer `7`, expected a string"},
      {{{"sessionId", "2026-03-01_110000"}, {"autoExecute", nullptr}}, "Invalid input: invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) {
    // Goes through the general tool command instead of mcp_pipeline_process. A failing tool is
    // still a successful command, so the answer must be ok and the failure is found in its value.
    auto answer = harness.call("mcp_call_tool_json", {{"name", "pipeline_process"}, {"arguments", c.arguments}});
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(answer->value, (Json{{"success", false}, {"error", c.error}})) << c.arguments.dump();
  }
}

}  // namespace
}  // namespace quorvil::workstream
