// The to-dos of a transcript for the pipeline commands: the task extractor asks the meeting
// summary job's extraction agent, as the registry's task_extract tool does, and its tasks
// become new pending to-do items in its order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "todos/todo_item.h"

namespace quorvil::workstream {

inline constexpr std::string_view kTaskExtractionFailedPrefix = "Task extraction failed: ";

// "Task extraction failed: " and the extractor's error. A blank transcript gives no to-dos
// without asking the agent.
core::Task<core::Result<std::vector<todos::IpcTodoItem>>> extract_transcript_todos(std::string transcript);

}  // namespace quorvil::workstream
