// The registry's skill tools: "skills_list" answers the catalogue's skills, all or those of
// one task type; "skills_execute" runs one of them on a task and its target files through the
// skill executor; and the front end's commands that call the skill tools by name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "todo_commands/skill_executor.h"
#include "todos/skill_catalogue.h"
#include "tools/tool_registry.h"

namespace quorvil::todo_commands {

inline constexpr std::string_view kSkillsListToolName = "skills_list";
inline constexpr std::string_view kSkillsExecuteToolName = "skills_execute";

// {"skills":[{"description","id","name","taskTypes"}]}: with a text `taskType` (any case) the
// skills of "ppt", "doc", "excel" or "code"; any other text names the general type, which no
// catalogue skill has. Without one, or with another JSON type, every skill.
std::shared_ptr<tools::McpTool> make_skills_list_tool(std::shared_ptr<const todos::SkillManager> skills);

// {"durationMs","message","modifiedFiles","promptHash","promptIncludesSkill","skillId","success"}
// for {"skillId","taskDescription","targetFiles"}; "Invalid input: {}" when the arguments do
// not form those three, "Skill not found: {}" for an id no skill has (compared exactly),
// "Skill execution failed: {}" with the executor's error.
std::shared_ptr<tools::McpTool> make_skills_execute_tool(std::shared_ptr<const todos::SkillManager> skills,
                                                         std::shared_ptr<const SkillExecutor> executor);

// mcp_skills_list: skills_list with `taskType` when given.
core::Task<core::Json> mcp_skills_list(std::optional<std::string> task_type, tools::McpServerState& tools);
// mcp_skills_execute: skills_execute with the three arguments.
core::Task<core::Json> mcp_skills_execute(std::string skill_id, std::string task_description,
                                          std::vector<std::string> target_files, tools::McpServerState& tools);

}  // namespace quorvil::todo_commands
