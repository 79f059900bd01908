// Building the tool registry at start: its name and version, the skills folder, and the
// tools task_extract, skills_list, skills_execute, pipeline_process and, when a Qwen key is
// configured, asr_transcribe.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "batch_transcription/dashscope_client.h"
#include "settings/api_keys_config.h"
#include "todo_commands/skill_executor.h"
#include "todos/skill_catalogue.h"
#include "tools/tool_registry.h"

namespace quorvil::app {

inline constexpr std::string_view kToolRegistryName = "velterand-mcp";
inline constexpr std::string_view kSpeechToolModel = "paraformer-v2";
inline constexpr std::chrono::seconds kSpeechToolTimeout{300};

// QUORVIL_SKILLS_DIR as it is (even empty) when set and valid UTF-8, else ".quorvil/skills"
// under the working directory.
std::filesystem::path skills_folder();

// What the speech tool is built with.
struct SpeechToolConfig {
  std::string api_key;
  std::string model;
  std::chrono::seconds timeout;
};

struct ToolRegistrySetup {
  std::shared_ptr<tools::McpServerState> state;
  std::filesystem::path skills_folder;
  // The skills read from skills_folder once, at set-up.
  std::shared_ptr<const todos::SkillManager> skills;
  // The executor of skills_execute: the key file's task-execution agent, in a task session.
  std::shared_ptr<todo_commands::SkillExecutor> skill_executor;
  std::optional<SpeechToolConfig> speech_tool;
  // The speech tool's DashScope client, made with the speech tool.
  std::shared_ptr<batch_transcription::DashScopeClient> speech_client;
};

// Uses the key file's record (the built-in one when it cannot be loaded). The skill executor's
// first turn may last `skill_turn_limit`.
ToolRegistrySetup build_mcp_server(const settings::ApiKeysConfig& keys,
                                   std::chrono::nanoseconds skill_turn_limit = todo_commands::kSkillFirstTurnLimit);
ToolRegistrySetup build_mcp_server();

}  // namespace quorvil::app
