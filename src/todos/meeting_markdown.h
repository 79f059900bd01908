// The readable Markdown renderings of a meeting's data, "transcript.md" and "todos.md": never
// edited in place, rendered again with the meeting's correction notes and replaced whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "todos/todo_item.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::todos {

std::string render_transcript_markdown(const std::vector<storage::TranscriptLine>& lines,
                                       const std::vector<vocabulary::CorrectionNote>& notes);
std::string render_todos_markdown(const std::vector<todos::IpcTodoItem>& items, const std::vector<vocabulary::CorrectionNote>& notes);

// Unreadable notes render without corrections; the result is the atomic write's.
storage::StorageStatus write_transcript_markdown(const storage::StorageRoot& root, std::string_view session_id,
                                                  const std::vector<storage::TranscriptLine>& lines);
storage::StorageStatus write_todos_markdown(const storage::StorageRoot& root, std::string_view session_id,
                                             const std::vector<todos::IpcTodoItem>& items);

}  // namespace quorvil::todos
