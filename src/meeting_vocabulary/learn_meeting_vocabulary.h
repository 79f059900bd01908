// Learning a finished meeting's vocabulary: its strong scored terms become memory entries and
// go to the account's memory through record_meeting_vocabulary. Best effort and blocking:
// nothing is returned, a failure is at most one warning in the log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/app_handle.h"
#include "memory/account_memory.h"
#include "storage/batch_attempt.h"
#include "storage/storage_root.h"

namespace quorvil::meeting_vocabulary {

inline constexpr std::string_view kUnscoredNotLearned = "Unscored vocabulary was not learned";

// With an attempt, records only while the attempt is still the meeting's current one. The
// memory context is the caller's task's (taken before the work moves to a blocking thread);
// without one a new context is made.
void learn_meeting_vocabulary(host::AppHandle app, const storage::StorageRoot& root, const std::string& session_id,
                              const std::optional<storage::BatchAttemptRef>& attempt,
                              std::shared_ptr<memory::MemoryJobContext> context);

}  // namespace quorvil::meeting_vocabulary
