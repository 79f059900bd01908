/*
 * Gathers from a session's storage what its summary is written from, together with the speaker
 * state the finished summary is checked against. The speaker state and the stored to-dos come
 * first, since either failing ends the read. The to-do list artifact's items are then folded into
 * the stored ones, and the expectation is filled last.
 */
#include "workstream/summary_inputs.h"

#include <unordered_set>

#include "core/unicode_case.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/session_record.h"
#include "storage/account_scope.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_notes.h"
#include "workstream/meeting_artifacts.h"
#include "workstream/parsed_context_store.h"
#include "workstream/prompt_blocks.h"

namespace quorvil::workstream {

std::vector<todos::IpcTodoItem> merge_artifact_todos(std::vector<todos::IpcTodoItem> todos,
                                                     const std::vector<todos::IpcTodoItem>& artifact_items) {
  // Stored items are never dropped, even when two share a description; only artifact items are
  // filtered. With "Send report" stored and "send REPORT", "Book room", "book room" in the
  // artifact, the result is "Send report", "Book room".
  std::unordered_set<std::string> known;
  for (const auto& item : todos) known.insert(core::to_lower_unicode(item.description));
  for (const auto& item : artifact_items) {
    if (known.insert(core::to_lower_unicode(item.description)).second) todos.push_back(item);
  }
  return todos;
}

core::Result<SummaryInputs> read_summary_inputs(const storage::StorageRoot& root, std::string_view session_id) {
  auto labelled = speaker_evidence::load_speaker_state(root, session_id);
  if (!labelled) return core::fail("Failed to load transcript: " + labelled.error().message());
  auto stored_todos = todos::read_session_todos(root, session_id);
  if (!stored_todos) return core::fail("Failed to load todos: " + stored_todos.error().message());

  SummaryInputs inputs;
  inputs.lines = artifact_transcript_lines(labelled->lines);
  inputs.todos = std::move(*stored_todos);
  // The artifact is optional: when it does not load, the stored to-dos stand alone and the read
  // goes on.
  if (auto listed = todos::load_todo_list_artifact(storage::account_artifacts_dir(), session_id)) {
    inputs.todos = merge_artifact_todos(std::move(inputs.todos), *listed);
  }
  if (auto record = storage::load_session_metadata(root, session_id)) inputs.context_paths = record->context_files;
  inputs.parsed_files = read_parsed_context_files(root, session_id);
  auto notes = vocabulary::load_merged_correction_notes(root, session_id);
  if (!notes) return core::fail(notes.error().message());
  inputs.correction_notes = render_correction_notes_section(*notes);
  // Tested after the other reads, so a failing to-do or notes read is reported ahead of an empty
  // transcript.
  if (inputs.lines.empty()) return core::fail(std::string(kTranscriptEmpty));

  auto state = speaker_evidence::load_speaker_state(root, session_id);
  if (!state) return core::fail(state.error().message());
  // The lines the summary is written from: a transcript that moves on after the first read
  // makes the commit refuse the summary.
  inputs.expected = sessions::SummaryExpectation{state->names.revision, std::move(state->summary_text),
                                                 std::move(state->notes), std::move(labelled->lines)};
  return inputs;
}

}  // namespace quorvil::workstream
