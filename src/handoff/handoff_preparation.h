// The steps the hand-off preview and preparation share, run on one blocking worker under the
// session-files lock: the active account's read guard, the meeting resolved inside that
// account, the screenshot storage lock when screenshots go along, and the contents built.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/error.h"
#include "core/json.h"
#include "core/poisonable_mutex.h"
#include "handoff/handoff_contents.h"
#include "handoff/handoff_selection.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"

namespace quorvil::handoff {

inline constexpr std::string_view kSignInForHandoffs = "Sign in to access meeting handoffs";
inline constexpr std::string_view kReviewAgain = "Meeting content or files changed; review the handoff again";

// The base pinned to the account's absolute meeting root, once the meeting folder is proven
// to sit directly inside it (a meeting folder that links elsewhere is refused).
core::Result<storage::StorageRoot> resolve_account_meeting_storage(const storage::StorageRoot& base, std::string_view id);

// The meeting `id` of the account the guard holds, pinned as above; "Sign in to access meeting
// handoffs" when none is signed in. `sessions` is the store's sessions root.
core::Result<storage::StorageRoot> pin_account_meeting(const storage::StorageRoot& sessions,
                                                       const storage::ActiveAccountReadGuard& account,
                                                       std::string_view id);

// Takes the screenshot storage lock into `guard` when `include`; refused when a failed holder
// left it poisoned.
core::Status lock_screenshot_storage(bool include, std::optional<core::PoisonableMutex::Guard>& guard);

// The preview's answer: reviewToken, brief, files, warnings, taskWarnings, screenshotCount.
core::Json handoff_preview_json(const HandoffContents& contents);

// Blocking; the caller holds the session-files lock. `sessions` is the store's sessions root.
core::Result<core::Json> preview_handoff(const storage::StorageRoot& sessions, const HandoffSelection& selection);
core::Result<core::Json> prepare_handoff(const storage::StorageRoot& sessions, const HandoffSelection& selection,
                                         std::string_view review_token, core::SystemTime now);

}  // namespace quorvil::handoff
