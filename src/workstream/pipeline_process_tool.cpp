/*
 * Offers the stored-meeting summary run as a registry tool: the arguments are read into a typed
 * record, the run is awaited under the account-switch read guard, and its counters are returned as
 * JSON. Unreadable arguments and failed runs both come back as failed tool results, so the caller
 * gets a message in either case.
 */
#include "workstream/pipeline_process_tool.h"

#include "core/json_read.h"
#include "core/record.h"
#include "storage/account_switch_lock.h"
#include "workstream/workstream_summary.h"

namespace quorvil::workstream {
namespace {

// The field table drives the reading: sessionId must be present, while a missing autoExecute falls
// back to false. It must agree with the schema below, which lists only sessionId as required.
struct PipelineProcessInput {
  std::string session_id;
  bool auto_execute = false;

  static constexpr auto fields() {
    return core::record<PipelineProcessInput>("PipelineProcessInput",
                                              core::field("sessionId", &PipelineProcessInput::session_id),
                                              core::field("autoExecute", &PipelineProcessInput::auto_execute).or_default());
  }
};

tools::McpToolDefinition pipeline_process_definition() {
  core::Json properties = core::Json::object();
  properties["autoExecute"] = {{"description", "Whether to auto-execute tasks"}, {"type", "boolean"}};
  properties["sessionId"] = {{"description", "Session ID to process"}, {"type", "string"}};
  core::Json schema = core::Json::object();
  schema["properties"] = std::move(properties);
  schema["required"] = core::Json::array({"sessionId"});
  schema["type"] = "object";
  return {std::string(kPipelineProcessToolName),
          "Run the full processing pipeline on a session (ASR \u2192 Task Extraction \u2192 Execution)",
          std::move(schema)};
}

// Keys in ascending byte order.
core::Json pipeline_output(const PipelineRunResult& run) {
  core::Json output = core::Json::object();
  output["sessionId"] = run.session_id;
  output["stage"] = run.stage;
  output["success"] = run.success;
  output["tasksExecuted"] = run.tasks_executed;
  output["tasksFound"] = run.tasks_found;
  return output;
}

class PipelineProcessTool final : public tools::McpTool {
 public:
  PipelineProcessTool() : m_definition(pipeline_process_definition()) {}

  const tools::McpToolDefinition& definition() const override { return m_definition; }

  core::Task<tools::McpToolResult> call(core::Json arguments) override {
    // Arguments are read before the guard is requested, so a malformed call fails without waiting
    // for it.
    auto input = core::read_json<PipelineProcessInput>(arguments);
    if (!input) co_return tools::McpToolResult::failed("Invalid input: " + input.error().message);
    // The guard lives in the coroutine's frame and is therefore held across the whole run, until
    // the result has been built.
    auto held = co_await storage::acquire_account_switch_read_guard();
    // No application handle is given here, unlike in pipeline_process_session, which passes its
    // own as the third value.
    WorkstreamSummaryRequest request{std::move(input->session_id), std::nullopt, std::nullopt};
    auto run = co_await run_workstream_summary_job(held, std::move(request));
    if (!run) co_return tools::McpToolResult::failed(run.error().message);
    co_return tools::McpToolResult::ok(pipeline_output(*run));
  }

 private:
  // Kept as a member because definition() hands out a reference, which stays valid as long as the
  // tool does.
  tools::McpToolDefinition m_definition;
};

}  // namespace

std::shared_ptr<tools::McpTool> make_pipeline_process_tool() { return std::make_shared<PipelineProcessTool>(); }

}  // namespace quorvil::workstream
