// The to-dos of a transcript for the pipeline commands: the task extractor asks the agent
// server of the key file, and its tasks become new pending to-do items in its order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "todos/todo_item.h"
#include "workstream/task_extractor.h"

namespace quorvil::workstream {

inline constexpr std::string_view kTaskExtractionFailedPrefix = "Task extraction failed: ";

// The prompt sent as a task of its own to the agent server the key file describes (its
// defaults when the file cannot be read).
AgentPromptCall key_file_agent_prompt_call();

// "Task extraction failed: " and the extractor's error. A blank transcript gives no to-dos
// without asking the agent.
core::Task<core::Result<std::vector<todos::IpcTodoItem>>> extract_transcript_todos(std::string transcript,
                                                                                   AgentPromptCall send);

}  // namespace quorvil::workstream
