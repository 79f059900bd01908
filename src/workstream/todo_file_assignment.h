// To-dos waiting for a document attached to the files the user has just added: by rule when
// one file came and the waiting to-dos name no document or only that file, else as a model assigns
// them under strict matching. The changed list is stored, published as the to-do list artifact
// and, for the active meeting, sent to the front end. The caller holds the to-do lock from its
// read of the list to the return.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/opencode_agent_service.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"
#include "todos/todo_item.h"
#include "workstream/context_files.h"

namespace quorvil::workstream {

inline constexpr std::string_view kTodoFileAssignmentPromptName = "workstream-todo-file-assignment.md";
inline constexpr std::string_view kAttachBindSource = "attach_bind";

struct TodoFileAssignmentInput {
  host::AppHandle app;
  sessions::SessionManager& manager;
  std::string session_id;
  std::vector<todos::IpcTodoItem> todos;   // as just read from data/todos.json
  std::vector<std::string> new_paths;      // attached by this request, in the order given
  std::vector<std::string> context_paths;  // the meeting's, the new ones included
  std::vector<ParsedFile> parsed_files;    // of those paths
  agent::OpencodeAgentService service;     // the transcript-correction job's
  std::optional<std::string> agent_session_id;  // the meeting's agent session
};

struct TodoFileAssignment {
  std::string arm;  // "no_new_paths", "single_file_code_bind", "no_locked_groups", "model_assignment"
  std::size_t bound_count = 0;
  std::vector<todos::IpcTodoItem> todos;  // the list as it stands afterwards
  std::optional<std::string> error;       // the store's failure text, for the run error
};

// Whether the waiting to-dos go to the one new file by rule: they name at most one document,
// and each that names one at all names this file in its description or document. A to-do
// that names another document ("agenda.md" when "Team list.docx" came) is left to the model.
bool binds_by_rule(const std::vector<todos::IpcTodoItem>& todos, const std::string& path);

// Every pending to-do waiting for a file whose type suits the path's extension attached to the
// path as given; answers how many were attached.
std::size_t bind_single_file_todos(std::vector<todos::IpcTodoItem>& todos, const std::string& path);

core::Task<TodoFileAssignment> assign_todo_files(TodoFileAssignmentInput input);

}  // namespace quorvil::workstream
