#include "workstream/meeting_tasks.h"

#include "workstream/extracted_tasks.h"
#include "workstream/task_extract_tool.h"
#include "workstream/task_extractor.h"

namespace quorvil::workstream {

core::Task<core::Result<std::vector<todos::IpcTodoItem>>> extract_transcript_todos(std::string transcript) {
  const TaskExtractor extractor(extraction_prompt_call(extraction_job_service));
  auto tasks = co_await extractor.extract_tasks(std::move(transcript));
  if (!tasks) co_return core::fail(std::string(kTaskExtractionFailedPrefix) + tasks.error().display());
  // The tasks as the extraction tool answers them, so both ways give the same items.
  co_return todo_items_to_ipc_todos(extracted_tasks_to_todo_items(task_extract_output(*tasks).tasks));
}

}  // namespace quorvil::workstream
