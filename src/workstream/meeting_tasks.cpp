#include "workstream/meeting_tasks.h"

#include "agent/agent_tasks.h"
#include "agent/provider_credentials.h"
#include "settings/api_keys_config.h"
#include "workstream/extracted_tasks.h"

namespace quorvil::workstream {

AgentPromptCall key_file_agent_prompt_call() {
  return [](std::string prompt) -> core::Task<core::Result<std::string>> {
    auto keys = app::config_or_default(app::load_api_keys_config());
    // Signing in is not built, so the routing settings are the defaults and no token is used.
    auto service = agent::create_opencode_agent_service(
        agent::resolve_relay_credentials(std::move(keys.opencode), agent::AuthRuntimeFlags{}, {}));
    auto result = co_await agent::run_task(std::move(service), std::move(prompt), {});
    if (!result) co_return core::fail(result.error().message());
    co_return std::move(result->output);
  };
}

core::Task<core::Result<std::vector<todos::IpcTodoItem>>> extract_transcript_todos(std::string transcript,
                                                                                   AgentPromptCall send) {
  const TaskExtractor extractor(std::move(send));
  auto tasks = co_await extractor.extract_tasks(std::move(transcript));
  if (!tasks) co_return core::fail(std::string(kTaskExtractionFailedPrefix) + tasks.error().display());
  // The tasks as the extraction tool answers them, so both ways give the same items.
  co_return todo_items_to_ipc_todos(extracted_tasks_to_todo_items(task_extract_output(*tasks).tasks));
}

}  // namespace quorvil::workstream
