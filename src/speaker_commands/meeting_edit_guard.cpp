/*
 * Chains the checks so that a failure returns at once and drops whatever the earlier steps
 * acquired; the caller gets both guards or an error, not one guard alone.
 */
#include "speaker_commands/meeting_edit_guard.h"

#include <string>
#include <utility>

#include "storage/session_metadata.h"

namespace quorvil::speaker_commands {

core::Task<core::Result<MeetingEditGuards>> begin_meeting_edit(sessions::SessionManager& manager,
                                                               std::int64_t expected_user_id,
                                                               std::string_view busy_text) {
  auto account = co_await storage::hold_expected_account(expected_user_id);
  if (!account) co_return std::unexpected(std::move(account).error());
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return core::fail(std::string(host::kTransitionInProgress));
  // Asked only once the transition lock is held; on a refusal both locals release their locks as
  // the coroutine ends.
  const storage::SessionState state = co_await manager.current_session_state();
  if (storage::is_busy_session_state(state)) co_return core::fail(std::string(busy_text));
  co_return MeetingEditGuards{std::move(*account), std::move(*transition)};
}

}  // namespace quorvil::speaker_commands
