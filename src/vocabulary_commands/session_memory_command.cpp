/*
 * Answers a request for one meeting's vocabulary view: it confirms the account, loads the speaker
 * state, builds the view from it and returns that as JSON. Loading and building run together as
 * one blocking job on the manager's runtime.
 */
#include "vocabulary_commands/session_memory_command.h"

#include "memory/account_memory.h"
#include "memory/memory_command_errors.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "vocabulary_commands/meeting_memory_view.h"

namespace quorvil::vocabulary_commands {

core::Task<core::Result<core::Json>> get_session_memory(std::int64_t expected_user_id, std::string session_id,
                                                        sessions::SessionManagerState& state) {
  // Held until the coroutine ends, so the account comparison and the reading after it fall under
  // the same guard.
  auto guard = co_await storage::acquire_account_switch_read_guard();
  const auto active = storage::active_account_scope();
  if (!active || *active != expected_user_id) {
    co_return std::unexpected(core::Error{std::string(memory::kAccountChanged), {}});
  }
  auto& manager = *state.manager;
  // Capturing by reference works because the coroutine awaits the job, and its frame keeps
  // `session_id` and the other captured values alive meanwhile.
  auto view = co_await manager.runtime().run_blocking([&]() -> core::Result<MeetingVocabularyView> {
    auto snapshot = speaker_evidence::load_speaker_state(manager.store(), session_id);
    if (!snapshot) return std::unexpected(core::Error{memory::memory_error_code(snapshot.error()), {}});
    return build_meeting_vocabulary_view(manager.store(), expected_user_id, session_id, *snapshot);
  });
  if (!view) co_return std::unexpected(std::move(view).error());
  co_return meeting_memory_view_json(*view);
}

}  // namespace quorvil::vocabulary_commands
