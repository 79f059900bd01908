// A meeting's to-dos as they travel in a shared package: their state as the chat's latest
// to-do list artifact holds it, refused while one runs, and their utterances kept only where
// they still point at a line (or a passage moved onto the corrected line).
#pragma once

#include <string_view>
#include <vector>

#include "core/error.h"
#include "sharing/shared_package.h"
#include "sharing_commands/line_references.h"
#include "sharing_commands/passage_reanchor.h"
#include "storage/storage_root.h"
#include "todos/todo_item.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::sharing_commands {

// The meeting's to-do list, each to-do with the status and completion time of its partner in
// the meeting's latest to-do list artifact. Refused when an artifact of the meeting cannot be
// read, when that artifact's payload holds no to-dos, and while a to-do is executing.
core::Result<std::vector<todos::IpcTodoItem>> read_shared_todos(const storage::StorageRoot& root,
                                                                std::string_view session_id);

// The to-dos in order, their utterances moved onto the corrected lines and named by the
// lines' shared ids (`shared_ids`: line id to shared id); file details only as a flag.
std::vector<sharing::SharedTodo> package_todos(const std::vector<todos::IpcTodoItem>& items,
                                               const LineTexts& uncorrected, const LineTexts& corrected,
                                               const std::vector<vocabulary::CorrectionNote>& notes,
                                               const LineMap& shared_ids);

}  // namespace quorvil::sharing_commands
