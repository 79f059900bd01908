// The guards every edit of a stored meeting runs first, in this order: the read side of the
// account-switch lock (held to the end of the edit), the check that the account the front end
// showed is still the signed-in one, the recording-transition lock (tried, never waited for)
// and the refusal while any meeting records or is processed.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/transition_lock.h"
#include "sessions/session_manager.h"
#include "storage/account_switch_lock.h"
#include "storage/expected_account.h"
#include "storage/session_metadata.h"

namespace quorvil::speaker_commands {

using storage::kAccountChanged;

struct MeetingEditGuards {
  storage::AccountSwitchReadGuard account;
  host::TransitionLock::Guard transition;
};

// storage::hold_expected_account, then the transition lock tried (host::kTransitionInProgress when
// taken), then `busy_text` while the manager's current meeting is recording, paused,
// processing or executing. Release the guards in the reverse order.
core::Task<core::Result<MeetingEditGuards>> begin_meeting_edit(sessions::SessionManager& manager,
                                                               std::int64_t expected_user_id,
                                                               std::string_view busy_text);

}  // namespace quorvil::speaker_commands
