// What a meeting's new correction notes change outside its transcript when the meeting is
// corrected again: the words of its to-dos and human-only action items, the file-name part of
// their target files, and the events that tell the front end about the notes and the outcome.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "host/app_handle.h"
#include "todos/todo_item.h"
#include "vocabulary/correction_notes.h"
#include "workstream/todo_plan.h"

namespace quorvil::workstream {

inline constexpr std::string_view kCorrectionAppliedEvent = "correction:applied";
inline constexpr std::string_view kCorrectionNotesEvent = "correction:notes";

// The notes applied to the part after the last "/" or "\", the folder part kept as it is; a
// path without a separator is corrected whole.
std::string apply_notes_to_path_file_name(std::string_view path, const std::vector<vocabulary::CorrectionNote>& notes);

// The notes applied to the description, assignee, notes, topic and each target file's name;
// true when a field changed.
bool apply_notes_to_todo(todos::IpcTodoItem& todo, const std::vector<vocabulary::CorrectionNote>& notes);
bool apply_notes_to_action_item(LlmTodoEntry& item, const std::vector<vocabulary::CorrectionNote>& notes);

// The outcome of one re-correction as the front end hears it.
struct CorrectionAppliedPayload {
  std::string session_id;
  bool summary_changed = false;
  std::size_t notes_count = 0;
  std::size_t bound_count = 0;
  bool todos_exist = false;
  bool context_correction_applied = false;
  std::optional<std::string> error;  // the key is left out without one
};

// {sessionId, summaryChanged, notesCount, boundCount, todosExist, contextCorrectionApplied[, error]}.
core::Json correction_applied_json(const CorrectionAppliedPayload& payload);

// "correction:applied" to every window; a failed delivery is ignored.
void emit_correction_applied(const host::AppHandle& app, const CorrectionAppliedPayload& payload);

// "correction:notes" with the notes as a JSON array to every window; a failed delivery is ignored.
void emit_correction_notes(const host::AppHandle& app, const std::vector<vocabulary::CorrectionNote>& notes);

}  // namespace quorvil::workstream
