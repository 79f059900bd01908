/*
 * Reads a meeting's stored pieces one after another and answers false at the first one that has
 * content or cannot be read. The session record comes first, so a meeting from another source
 * costs a single read. Nothing is deleted here; the caller acts on the answer.
 */
#include "recording_import/import_discard.h"

#include "chat/chat_history.h"
#include "core/text.h"
#include "sessions/edited_files.h"
#include "storage/import_mark.h"
#include "storage/session_record.h"
#include "storage/speaker_names.h"
#include "summary/meeting_notes.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::recording_import {

bool empty_import_may_be_discarded(const storage::StorageRoot& root, std::string_view session_id) {
  auto record = storage::load_session_metadata(root, session_id);
  if (!record || !record->meeting || record->meeting->source != storage::kImportedSource) return false;
  auto names = storage::load_speaker_names(root, session_id);
  if (!names || !names->assignments.empty()) return false;
  auto summary = storage::read_session_summary(root, session_id);
  // Two layers: the outer one is a failed read, the inner one a summary that was never stored. A
  // missing summary and one made of spaces both count as empty.
  if (!summary || (*summary && !core::trim(**summary).empty())) return false;
  auto notes = summary::load_meeting_notes(root, session_id);
  if (!notes || (*notes && !(*notes)->empty())) return false;
  auto todos = todos::read_session_todos(root, session_id);
  if (!todos || !todos->empty()) return false;
  auto chat = chat::load_chat_messages(root, session_id);
  if (!chat || !chat->empty()) return false;
  auto edited = sessions::load_edited_files(root, session_id);
  if (!edited || !edited->empty()) return false;
  auto corrections = vocabulary::load_merged_correction_notes(root, session_id);
  return corrections && corrections->empty();
}

}  // namespace quorvil::recording_import
