// A meeting's human-only action items, "data/all_action_items.json": the entries that people
// do, kept beside the to-dos as one JSON array of snake_case records.
#pragma once

#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/storage_root.h"
#include "workstream/todo_plan.h"

namespace quorvil::workstream {

// Replaces the file, creating the data folder. Fails with "create <folder>: <error>" or
// "write <file>: <error>".
core::Status write_all_action_items(const sessions::StorageRoot& root, std::string_view session_id,
                                    const std::vector<LlmTodoEntry>& items);

}  // namespace quorvil::workstream
