// The memory snapshot as the front end receives it (compact JSON, keys in a fixed order), the
// read-only command that answers it, and the "memory:updated" event that tells every window
// to read it again.
#pragma once

#include <cstdint>
#include <optional>

#include "core/error.h"
#include "core/json.h"
#include "host/app_handle.h"
#include "memory/account_memory.h"

namespace quorvil::memory {

// accountId, enabled, entries, notice, warning, revision, canUndo, usedCount.
core::Json memory_snapshot_to_json(const MemorySnapshot& snapshot);
// id, terms, sessionId (null when no meeting is recorded).
core::Json addition_notice_to_json(const AdditionNotice& notice);

// The signed-in account's snapshot; the empty one (accountId null) when nobody is signed in.
core::Result<core::Json> get_memory_settings();

// {"accountId": id or null} to every window; a failed emission is dropped.
void emit_memory_updated(host::AppHandle app, std::optional<std::int64_t> account_id);

}  // namespace quorvil::memory
