#include "app/tool_registry_setup.h"

#include "batch_transcription/asr_transcribe_tool.h"
#include "core/log.h"
#include "core/text.h"
#include "core/version.h"
#include "todo_commands/skills_tools.h"
#include "todos/skill_catalogue.h"
#include "workstream/pipeline_process_tool.h"
#include "workstream/task_extract_tool.h"

namespace quorvil::app {

std::filesystem::path skills_folder() {
  if (auto value = settings::utf8_environment_variable("QUORVIL_SKILLS_DIR")) return std::filesystem::path(*value);
  return std::filesystem::path(".quorvil/skills");
}

ToolRegistrySetup build_mcp_server(const settings::ApiKeysConfig& keys, std::chrono::nanoseconds skill_turn_limit) {
  ToolRegistrySetup setup;
  setup.skills_folder = skills_folder();
  tools::ToolRegistry registry{std::string(kToolRegistryName), std::string(core::kAppVersion)};
  registry.register_tool(workstream::make_task_extract_tool(workstream::extraction_job_service));
  // A folder that cannot be read leaves the catalogue empty or partial; the tools still answer.
  auto skills = std::make_shared<todos::SkillManager>();
  (void)skills->load_skills(setup.skills_folder);
  setup.skills = skills;
  registry.register_tool(todo_commands::make_skills_list_tool(skills));
  setup.skill_executor =
      std::make_shared<todo_commands::SkillExecutor>(todo_commands::skill_run_agent_service, skill_turn_limit);
  registry.register_tool(todo_commands::make_skills_execute_tool(skills, setup.skill_executor));
  registry.register_tool(workstream::make_pipeline_process_tool());
  if (!core::trim(keys.qwen.api_key).empty()) {
    setup.speech_tool = SpeechToolConfig{keys.qwen.api_key, std::string(kSpeechToolModel), kSpeechToolTimeout};
    batch_transcription::DashScopeOptions options;
    options.api_key = keys.qwen.api_key;
    auto client = batch_transcription::DashScopeClient::create(std::move(options));
    if (client) {
      setup.speech_client = std::move(*client);
      registry.register_tool(batch_transcription::make_asr_transcribe_tool(setup.speech_client));
    } else {
      // Without its client the tool could only fail; callers are told it is not found.
      core::log::warn("quorvil::app", "speech tool client not made", {{"error", client.error().message}});
    }
  }
  setup.state = std::make_shared<tools::McpServerState>(std::move(registry));
  return setup;
}

ToolRegistrySetup build_mcp_server() { return build_mcp_server(settings::config_or_default(settings::load_api_keys_config())); }

}  // namespace quorvil::app
