/*
 * Reads a meeting's speaker state, to-dos and merged correction notes back from disk in one
 * blocking job and hands them first to the session manager, then to the to-do artifact, and last
 * to the returned refresh, which the caller turns into JSON. A failed read ends the run before the
 * manager's copies change; a failed publication comes after that step. The read-back is moved from
 * only at the end, because the earlier steps still use it.
 */
#include "vocabulary_commands/meeting_refresh.h"

#include <filesystem>
#include <system_error>

#include "speaker_evidence/speaker_state.h"
#include "todos/todo_item.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_store.h"
#include "vocabulary_commands/meeting_files.h"

namespace quorvil::vocabulary_commands {

namespace refresh_steps {

struct MeetingReadBack {
  speaker_evidence::SpeakerState state;
  std::vector<todos::IpcTodoItem> todos;
  bool todo_file = false;
  std::vector<vocabulary::CorrectionNote> correction_notes;
};

core::Error storage_error(const storage::SessionStorageError& error) { return core::Error{error.message(), {}}; }

core::Result<MeetingReadBack> read_back(const storage::StorageRoot& root, const std::string& session_id) {
  auto folder = meeting_folder(root, session_id);
  if (!folder) return std::unexpected(storage_error(folder.error()));
  auto state = speaker_evidence::load_speaker_state(root, session_id);
  if (!state) return std::unexpected(storage_error(state.error()));
  auto todos = todos::read_session_todos(root, session_id);
  if (!todos) return std::unexpected(storage_error(todos.error()));
  auto notes = vocabulary::load_merged_correction_notes(root, session_id);
  if (!notes) return std::unexpected(storage_error(notes.error()));
  // With the error code, exists() reports a failed check as no file instead of throwing, and the
  // publication is then skipped.
  std::error_code ignored;
  const bool todo_file = std::filesystem::exists(*folder / "data" / "todos.json", ignored);
  return MeetingReadBack{std::move(*state), std::move(*todos), todo_file, std::move(*notes)};
}

}  // namespace refresh_steps

core::Json meeting_vocabulary_refresh_json(const MeetingVocabularyRefresh& refresh) {
  core::Json descriptions = core::Json::array();
  for (const auto& todo : refresh.todo_descriptions) {
    descriptions.push_back(core::Json{{"id", todo.id}, {"description", todo.description}});
  }
  core::Json out = core::Json::object();
  out["accountId"] = refresh.account_id;
  out["sessionId"] = refresh.session_id;
  out["correctionNotes"] = vocabulary::correction_notes_to_json(refresh.correction_notes);
  out["notes"] = summary::meeting_notes_to_json(refresh.notes);
  out["citations"] = summary::summary_citations_to_json(refresh.citations);
  out["todoDescriptions"] = std::move(descriptions);
  return out;
}

core::Task<core::Result<MeetingVocabularyRefresh>> refresh_meeting_after_vocabulary_change(
    host::AppHandle app, sessions::SessionManager& manager, std::string session_id, std::int64_t user_id) {
  using namespace refresh_steps;
  // The job's references stay valid while it runs, because session_id was taken by value and lives
  // in the suspended coroutine's frame.
  auto read = co_await manager.runtime().run_blocking([&] { return read_back(manager.store(), session_id); });
  auto back = QV_CO_TRY(std::move(read));
  (void)co_await manager.replace_active_meeting_copies(session_id, back.state, back.todos);
  if (back.todo_file) {
    auto publish = [&] {
      core::Json payload{{"todos", todos::todo_items_to_json(back.todos)}};
      return todos::publish_todo_list_artifact(session_id, std::move(payload), app, kVocabularyCorrectionSource);
    };
    auto published = co_await manager.runtime().run_blocking(std::move(publish));
    // The fixed text replaces the publication's own error.
    if (!published) co_return std::unexpected(core::Error{std::string(kTodoArtifactFailed), {}});
  }
  // A meeting without notes gives an empty list.
  MeetingVocabularyRefresh refresh{user_id, session_id, std::move(back.correction_notes),
                                   back.state.notes.value_or(std::vector<summary::MeetingNote>{}),
                                   std::move(back.state.citations), {}};
  for (const auto& todo : back.todos) refresh.todo_descriptions.push_back({todo.id, todo.description});
  co_return refresh;
}

}  // namespace quorvil::vocabulary_commands
