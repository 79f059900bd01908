// The memory panel's commands on the signed-in account's vocabulary memory: switch it on or
// off, dismiss the addition notice, undo the last change, remove, add and edit an entry, show
// where an entry came from and open `vocabulary.md` in the desktop's editor. Each is guarded by
// the account the panel believes signed in; the changes answer the fresh snapshot and announce
// it with "memory:updated" once the memory lock is released.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "memory/account_memory.h"
#include "memory/memory_merge_write.h"

namespace quorvil::memory {

inline constexpr std::string_view kOpenMemoryFailed = "Could not open vocabulary memory: ";

core::Task<core::Result<core::Json>> set_memory_enabled(host::AppHandle app, std::int64_t expected_user_id, bool enabled);
core::Task<core::Result<core::Json>> dismiss_memory_notice(host::AppHandle app, std::int64_t expected_user_id,
                                                           std::string id);
core::Task<core::Result<core::Json>> undo_memory_change(host::AppHandle app, std::int64_t expected_user_id,
                                                        std::optional<std::string> notice_id);
core::Task<core::Result<core::Json>> remove_memory_entry(host::AppHandle app, std::int64_t expected_user_id,
                                                         std::string term);
core::Task<core::Result<core::Json>> add_memory_entry(host::AppHandle app, std::int64_t expected_user_id,
                                                      std::string term, MemoryEntryKind kind,
                                                      std::optional<std::string> meaning);
// Writes the template to a missing vocabulary.md under the locks, then opens the file with the
// desktop's default application once they are released.
core::Task<core::Status> open_memory_file(std::int64_t expected_user_id);

// One memory step under the read side of the active account (signed out: kSignInForMemory;
// another account: kAccountChanged) and the memory lock, and the snapshot after it; a failed
// step answers its code.
using MemoryStep = std::function<MemoryResult<void>(const std::filesystem::path& folder)>;
core::Result<MemorySnapshot> run_memory_step(std::int64_t expected_user_id, const MemoryStep& step);
// The snapshot's JSON, after "memory:updated" for the account.
core::Result<core::Json> announce_memory_snapshot(host::AppHandle app, core::Result<MemorySnapshot> outcome);

}  // namespace quorvil::memory
