// A meeting's human-only action items on disk: "data/all_action_items.json", the plan entries
// that people rather than the agent carry out, as a JSON array of the model's own form.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/storage_root.h"
#include "workstream/todo_plan.h"

namespace quorvil::workstream {

std::filesystem::path all_action_items_path(const std::filesystem::path& meeting_folder);

// Replaces the file (atomic replacement, creating the data folder). "Invalid session ID" for
// an id that is not a plain path component, the store's error without an active account,
// "create <folder>: <error>" or "write <file>: <error>".
core::Status write_all_action_items(const storage::StorageRoot& root, std::string_view session_id,
                                    const std::vector<LlmTodoEntry>& entries);

// The meeting's human-only action items as stored; a key left out takes its default. None
// when the file is missing or unreadable, is not one JSON array of entries or an entry has no
// `description`: nothing is reported.
std::vector<LlmTodoEntry> load_all_action_items(const storage::StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::workstream
