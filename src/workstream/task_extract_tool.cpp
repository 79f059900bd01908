/*
 * Offers task extraction as a registry tool and also holds the calling side of it. A call's JSON
 * arguments are read into a record, the transcript goes through TaskExtractor, and the prompt it
 * builds is sent by a function that makes a new service and task folder for each prompt. The tasks
 * come back as JSON, and run_task_extract_tool reads such JSON into a typed output again. Failures
 * inside the tool become failed tool results, while the other functions pass them on as error
 * results.
 */
#include "workstream/task_extract_tool.h"

#include "agent/agent_tasks.h"
#include "agent/task_folder.h"
#include "core/json_read.h"
#include "model_jobs/model_job_start.h"
#include "workstream/task_extractor.h"
#include "workstream/unified_run.h"

namespace quorvil::workstream {
namespace {

tools::McpToolDefinition task_extract_definition() {
  core::Json properties = core::Json::object();
  properties["transcript"] = {{"type", "string"}, {"description", "Transcript text to analyze"}};
  properties["contextFiles"] = {
      {"type", "array"}, {"items", {{"type", "string"}}}, {"description", "Optional context files"}};
  core::Json schema = core::Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  // Only the transcript is required here, in step with `or_default()` on contextFiles in
  // TaskExtractInput::fields(). The schema and that record describe the same arguments and have to
  // change together.
  schema["required"] = core::Json::array({"transcript"});
  return tools::McpToolDefinition{std::string(kTaskExtractToolName), "Extract actionable tasks from meeting transcript",
                                  std::move(schema)};
}

}  // namespace

AgentPromptCall extraction_prompt_call(ExtractionServiceSource source) {
  // The coroutine reads `source` from the closure, not from its own frame, so the returned
  // function must outlive each task it starts. In the tool this holds as long as the tool object
  // lives, since its extractor stores the function.
  return [source = std::move(source)](std::string prompt) -> core::Task<core::Result<std::string>> {
    auto made = co_await source();
    auto service = QV_CO_TRY(std::move(made));
    // The extraction belongs to no meeting: its agent works in a folder of its own.
    const agent::TaskFolder folder = QV_CO_TRY(agent::TaskFolder::create());
    auto result = co_await agent::run_task(std::move(service), folder, std::move(prompt));
    if (!result) co_return core::fail(result.error().message());
    // The call can succeed while the agent's turn has failed, so the status is checked separately.
    // Without this the failure text would go on to read_task_answer as if it were the model's
    // answer.
    if (result->status == agent::TaskStatus::Failed) co_return core::fail(result->output);
    co_return std::move(result->output);
  };
}

namespace {

class TaskExtractTool final : public tools::McpTool {
 public:
  explicit TaskExtractTool(ExtractionServiceSource source)
      : m_definition(task_extract_definition()), m_extractor(extraction_prompt_call(std::move(source))) {}

  const tools::McpToolDefinition& definition() const override { return m_definition; }

  core::Task<tools::McpToolResult> call(core::Json arguments) override {
    auto input = core::read_json<TaskExtractInput>(arguments);
    if (!input) co_return tools::McpToolResult::failed("Invalid input: " + input.error().message);
    auto items = co_await m_extractor.extract_tasks(std::move(input->transcript));
    if (!items) co_return tools::McpToolResult::failed("Task extraction failed: " + items.error().display());
    co_return tools::McpToolResult::ok(task_extract_output_to_json(task_extract_output(*items)));
  }

 private:
  tools::McpToolDefinition m_definition;
  TaskExtractor m_extractor;
};

}  // namespace

core::Task<core::Result<agent::OpencodeAgentService>> extraction_job_service() {
  auto resolved = co_await meeting_summary_job_route(std::nullopt);
  const auto route = QV_CO_TRY(std::move(resolved));
  agent::OpencodeAgentService service = model_jobs::build_job_agent_service(route);
  // Set after the service is built from the route, so that the extraction agent replaces whatever
  // agent name the builder left there.
  service.agent = std::string(kExtractionAgentName);
  co_return service;
}

std::shared_ptr<tools::McpTool> make_task_extract_tool(ExtractionServiceSource source) {
  return std::make_shared<TaskExtractTool>(std::move(source));
}

core::Task<core::Result<TaskExtractOutput>> run_task_extract_tool(tools::McpServerState& state, std::string name,
                                                                  core::Json arguments) {
  // `name` is passed without a move because both failure messages below still need it; the
  // arguments are not used again and are moved.
  tools::McpToolResult result = co_await tools::call_tool(state, name, std::move(arguments));
  const auto content = QV_CO_TRY(tools::tool_call_content(name, std::move(result)));
  auto output = read_task_extract_output(content);
  if (!output) co_return core::fail("Invalid " + name + " response: " + output.error().message);
  co_return std::move(*output);
}

}  // namespace quorvil::workstream
