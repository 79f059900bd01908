/*
 * Implements the two skill tools over a shared, read-only skill manager, and the commands that
 * reach them through the tool registry. A command packs its parameters into a JSON object, calls
 * the tool by name and converts the tool's result to JSON, so it meets the same argument handling
 * as other callers of the tool. The list tool filters and summarises the catalogue; the execute
 * tool reads its input, looks the skill up and awaits the executor. Bad input, an unknown id and
 * an executor error come back as failed tool results.
 */
#include "todo_commands/skills_tools.h"

#include <algorithm>

#include "core/json_read.h"
#include "core/record.h"
#include "core/text.h"
#include "tools/tool_commands.h"

namespace quorvil::todo_commands {
namespace {

tools::McpToolDefinition skills_list_definition() {
  core::Json properties = core::Json::object();
  properties["taskType"] = {{"type", "string"}, {"description", "Filter by task type (ppt, doc, excel, code, general)"}};
  core::Json schema = core::Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  // An empty required list marks taskType as optional, which matches call(): without it the whole
  // catalogue is listed.
  schema["required"] = core::Json::array();
  return {std::string(kSkillsListToolName), "List available skills for task execution", std::move(schema)};
}

// None for general and every text that names no catalogue type.
std::optional<todos::SkillTaskType> catalogue_type(std::string_view text) {
  const std::string lowered = core::to_lower_ascii(text);
  // Compares with the names from skill_task_type_name, the function that also writes taskTypes in
  // the answer, so a name read from a summary with one of these types works as a filter. A type
  // left out of this list cannot be filtered for.
  for (auto type : {todos::SkillTaskType::Ppt, todos::SkillTaskType::Doc, todos::SkillTaskType::Excel,
                    todos::SkillTaskType::Code}) {
    if (lowered == todos::skill_task_type_name(type)) return type;
  }
  return std::nullopt;
}

// Writes the task types as their text names, so the answer carries the same words that the filter
// accepts.
core::Json skill_summary(const todos::Skill& skill) {
  core::Json types = core::Json::array();
  for (auto type : skill.task_types) types.push_back(todos::skill_task_type_name(type));
  // Keys in ascending byte order.
  core::Json summary = core::Json::object();
  summary["description"] = skill.description;
  summary["id"] = skill.id;
  summary["name"] = skill.name;
  summary["taskTypes"] = std::move(types);
  return summary;
}

// Holds its definition as a member because definition() returns a reference to it. A call changes
// no member; the listing is built afresh from the manager.
class SkillsListTool final : public tools::McpTool {
 public:
  explicit SkillsListTool(std::shared_ptr<const todos::SkillManager> skills)
      : m_definition(skills_list_definition()), m_skills(std::move(skills)) {}

  const tools::McpToolDefinition& definition() const override { return m_definition; }

  core::Task<tools::McpToolResult> call(core::Json arguments) override {
    // The object test comes first because the other two look up a key. A taskType that is null, a
    // number or a list turns the filter off instead of failing the call.
    const bool filtered = arguments.is_object() && arguments.contains("taskType") && arguments["taskType"].is_string();
    std::optional<todos::SkillTaskType> wanted;
    if (filtered) wanted = catalogue_type(arguments["taskType"].get<std::string>());
    core::Json listed = core::Json::array();
    for (const auto& [id, skill] : m_skills->skills()) {
      // A filter that names no catalogue type must skip every skill, hence the test of wanted
      // before it is dereferenced. {"taskType":"PPT"} lists the ppt skills, {"taskType":"general"}
      // gives an empty list, and {"taskType":5} lists all.
      if (filtered && (!wanted || std::find(skill.task_types.begin(), skill.task_types.end(), *wanted) ==
                                      skill.task_types.end())) {
        continue;
      }
      listed.push_back(skill_summary(skill));
    }
    co_return tools::McpToolResult::ok(core::Json{{"skills", std::move(listed)}});
  }

 private:
  tools::McpToolDefinition m_definition;
  std::shared_ptr<const todos::SkillManager> m_skills;
};

// The execute tool's arguments in typed form; fields() ties the JSON keys to the members for
// read_json.
struct SkillsExecuteInput {
  std::string skill_id;
  std::string task_description;
  std::vector<std::string> target_files;

  static constexpr auto fields() {
    return core::record<SkillsExecuteInput>("SkillsExecuteInput", core::field("skillId", &SkillsExecuteInput::skill_id),
                                            core::field("taskDescription", &SkillsExecuteInput::task_description),
                                            core::field("targetFiles", &SkillsExecuteInput::target_files));
  }
};

tools::McpToolDefinition skills_execute_definition() {
  core::Json properties = core::Json::object();
  properties["skillId"] = {{"type", "string"}, {"description", "Skill ID to execute"}};
  properties["taskDescription"] = {{"type", "string"}, {"description", "Description of the task to perform"}};
  properties["targetFiles"] = {
      {"type", "array"}, {"items", {{"type", "string"}}}, {"description", "Target files to edit"}};
  core::Json schema = core::Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  // These names stand here, in SkillsExecuteInput::fields() and in mcp_skills_execute. The schema
  // is built apart from the reader, so a key renamed in one place has to be renamed in all three.
  schema["required"] = core::Json::array({"skillId", "taskDescription", "targetFiles"});
  return {std::string(kSkillsExecuteToolName), "Execute a skill to perform a task on target files", std::move(schema)};
}

// Keys in ascending byte order.
core::Json execute_output(const SkillExecutionResult& result) {
  core::Json output = core::Json::object();
  // The cast drops the fraction of a millisecond: 1999 microseconds are reported as 1, and a run
  // shorter than one millisecond as 0.
  output["durationMs"] = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(result.duration).count());
  output["message"] = result.message;
  output["modifiedFiles"] = result.modified_files;
  output["promptHash"] = result.prompt_hash;
  output["promptIncludesSkill"] = result.prompt_includes_skill;
  output["skillId"] = result.skill_id;
  output["success"] = result.success;
  return output;
}

// Runs one skill per call. It shares ownership of the manager and the executor, so both live at
// least as long as the tool.
class SkillsExecuteTool final : public tools::McpTool {
 public:
  SkillsExecuteTool(std::shared_ptr<const todos::SkillManager> skills, std::shared_ptr<const SkillExecutor> executor)
      : m_definition(skills_execute_definition()), m_skills(std::move(skills)), m_executor(std::move(executor)) {}

  const tools::McpToolDefinition& definition() const override { return m_definition; }

  core::Task<tools::McpToolResult> call(core::Json arguments) override {
    auto input = core::read_json<SkillsExecuteInput>(arguments);
    if (!input) co_return tools::McpToolResult::failed("Invalid input: " + input.error().message);
    // A borrowed pointer that is handed to the executor and stays in use across the co_await
    // below. It relies on the manager held by m_skills, so the tool has to stay alive until the
    // call has finished.
    const todos::Skill* found = m_skills->find(input->skill_id);
    if (found == nullptr) co_return tools::McpToolResult::failed("Skill not found: " + input->skill_id);
    // The tool's input has no priority, so it is fixed here. The description and files are moved
    // out of input, which must not be read for them afterwards; skill_id stays intact.
    SkillExecutionRequest request{std::move(input->task_description), std::move(input->target_files),
                                  SkillPriority::Medium};
    auto result = co_await m_executor->execute_skill(*found, std::move(request));
    if (!result) co_return tools::McpToolResult::failed("Skill execution failed: " + result.error().message());
    co_return tools::McpToolResult::ok(execute_output(*result));
  }

 private:
  tools::McpToolDefinition m_definition;
  std::shared_ptr<const todos::SkillManager> m_skills;
  std::shared_ptr<const SkillExecutor> m_executor;
};

}  // namespace

// Returns the interface type, which lets the tool class stay private to the anonymous namespace.
std::shared_ptr<tools::McpTool> make_skills_execute_tool(std::shared_ptr<const todos::SkillManager> skills,
                                                         std::shared_ptr<const SkillExecutor> executor) {
  return std::make_shared<SkillsExecuteTool>(std::move(skills), std::move(executor));
}

std::shared_ptr<tools::McpTool> make_skills_list_tool(std::shared_ptr<const todos::SkillManager> skills) {
  return std::make_shared<SkillsListTool>(std::move(skills));
}

// The tools reference is used after the coroutine may have been suspended, so the server state
// must outlive the returned task.
core::Task<core::Json> mcp_skills_list(std::optional<std::string> task_type, tools::McpServerState& tools) {
  core::Json arguments = core::Json::object();
  // Without a task type the key is left out altogether, which the tool takes as no filter. A given
  // text is passed on unchecked; matching it is the tool's work.
  if (task_type) arguments["taskType"] = *task_type;
  auto result = co_await tools::call_tool(tools, std::string(kSkillsListToolName), std::move(arguments));
  co_return tools::tool_result_json(std::move(result));
}

// The texts and the file list are taken by value, so the coroutine owns them even if it runs after
// the caller's own are gone. The tools reference is not owned and must outlive the task.
core::Task<core::Json> mcp_skills_execute(std::string skill_id, std::string task_description,
                                          std::vector<std::string> target_files, tools::McpServerState& tools) {
  core::Json arguments = core::Json::object();
  arguments["skillId"] = std::move(skill_id);
  arguments["targetFiles"] = std::move(target_files);
  arguments["taskDescription"] = std::move(task_description);
  auto result = co_await tools::call_tool(tools, std::string(kSkillsExecuteToolName), std::move(arguments));
  co_return tools::tool_result_json(std::move(result));
}

}  // namespace quorvil::todo_commands
