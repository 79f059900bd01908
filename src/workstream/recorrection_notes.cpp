/*
 * Carries correction notes into text held outside the transcript and sends the two events about
 * them. The entry points for a to-do and an action item pass their fields through the small
 * `correct` helpers, which write in place and report a change, so a caller can skip storing a list
 * that stayed the same. Nothing here touches storage.
 */
#include "workstream/recorrection_notes.h"

#include "vocabulary/correction_text.h"

namespace quorvil::workstream {
namespace {

using vocabulary::CorrectionNote;

// Replaces `field` by its corrected text when that differs; true then.
bool correct(std::string& field, const std::vector<CorrectionNote>& notes) {
  std::string corrected = vocabulary::apply_correction_notes_to_text(field, notes);
  if (corrected == field) return false;
  field = std::move(corrected);
  return true;
}

// A field without a value stays without one and counts as unchanged.
bool correct(std::optional<std::string>& field, const std::vector<CorrectionNote>& notes) {
  return field && correct(*field, notes);
}

bool correct_paths(std::vector<std::string>& paths, const std::vector<CorrectionNote>& notes) {
  bool changed = false;
  for (auto& path : paths) {
    std::string corrected = apply_notes_to_path_file_name(path, notes);
    // One changed path is enough for the whole list to report true.
    if (corrected == path) continue;
    path = std::move(corrected);
    changed = true;
  }
  return changed;
}

void emit_ignoring_failure(const host::AppHandle& app, std::string_view event, const core::Json& payload) {
  // Without a shell there is no window to tell, and the event is dropped silently.
  if (app.shell) (void)app.shell->emit_all(event, payload);
}

}  // namespace

std::string apply_notes_to_path_file_name(std::string_view path, const std::vector<CorrectionNote>& notes) {
  // Whichever separator comes last decides: "docs/a\b.txt" keeps "docs/a\" and hands "b.txt" to
  // the notes, so folder names are not rewritten.
  const auto separator = path.find_last_of("/\\");
  if (separator == std::string_view::npos) return vocabulary::apply_correction_notes_to_text(path, notes);
  std::string joined(path.substr(0, separator + 1));
  joined += vocabulary::apply_correction_notes_to_text(path.substr(separator + 1), notes);
  return joined;
}

bool apply_notes_to_todo(todos::IpcTodoItem& todo, const std::vector<CorrectionNote>& notes) {
  bool changed = correct(todo.description, notes);
  // The call must stay left of `||`: with `changed` first, short-circuiting would leave the later
  // fields uncorrected once the description had changed.
  changed = correct(todo.assignee, notes) || changed;
  changed = correct(todo.action_item_notes, notes) || changed;
  changed = correct(todo.action_item_topic, notes) || changed;
  if (todo.target_files) changed = correct_paths(*todo.target_files, notes) || changed;
  return changed;
}

bool apply_notes_to_action_item(LlmTodoEntry& item, const std::vector<CorrectionNote>& notes) {
  bool changed = correct(item.description, notes);
  changed = correct(item.assignee, notes) || changed;
  changed = correct(item.notes, notes) || changed;
  changed = correct(item.topic, notes) || changed;
  // The list is not optional here; an empty one reports no change.
  return correct_paths(item.target_files, notes) || changed;
}

core::Json correction_applied_json(const CorrectionAppliedPayload& payload) {
  core::Json json = core::Json::object();
  json["sessionId"] = payload.session_id;
  json["summaryChanged"] = payload.summary_changed;
  json["notesCount"] = payload.notes_count;
  json["boundCount"] = payload.bound_count;
  json["todosExist"] = payload.todos_exist;
  json["contextCorrectionApplied"] = payload.context_correction_applied;
  if (payload.error) json["error"] = *payload.error;
  return json;
}

void emit_correction_applied(const host::AppHandle& app, const CorrectionAppliedPayload& payload) {
  emit_ignoring_failure(app, kCorrectionAppliedEvent, correction_applied_json(payload));
}

void emit_correction_notes(const host::AppHandle& app, const std::vector<CorrectionNote>& notes) {
  emit_ignoring_failure(app, kCorrectionNotesEvent, vocabulary::correction_notes_to_json(notes));
}

}  // namespace quorvil::workstream
