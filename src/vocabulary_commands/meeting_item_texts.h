// The to-dos and human-only action items of a meeting with a term correction carried into their
// texts: each text gets the correction's own notes first and then all of the meeting's notes, and
// the pass learns whether the second application still changed anything.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary_commands/projection_record.h"

namespace quorvil::vocabulary_commands {

struct NoteLists {
  const std::vector<vocabulary::CorrectionNote>& first;
  const std::vector<vocabulary::CorrectionNote>& second;
};

// Applies both lists to `text`; clears `unchanged` when the second one changed the first's result.
void correct_item_text(std::string& text, const NoteLists& notes, bool& unchanged);

// "data/todos.json" and "todos.md" when the meeting has the list; `unchanged` tells whether the
// meeting's notes left every description as the correction's own notes wrote it.
storage::StorageStatus add_corrected_todos(const storage::StorageRoot& root, std::string_view session_id,
                                           const std::filesystem::path& folder, const NoteLists& notes,
                                           std::vector<FileReplacement>& out, bool& unchanged);
// "data/all_action_items.json" when the meeting has it: description and notes of every item.
storage::StorageStatus add_corrected_action_items(const std::filesystem::path& folder, const NoteLists& notes,
                                                  std::vector<FileReplacement>& out, bool& unchanged);

}  // namespace quorvil::vocabulary_commands
