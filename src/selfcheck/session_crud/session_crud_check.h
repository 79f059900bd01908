// The meeting-management check of the UI self-check ("capture-session"): through the real
// command bodies, two fixture meetings are made with a note each, one renamed to a title in
// CJK characters, both listed and loaded, and the inactive one deleted without touching the
// other; the first run leaves "session-crud-checkpoint.json", and a fresh process
// ("capture-session-readback") finds the survivor byte for byte unchanged. Only in its marked
// root, for a signed-in account, while nothing records. A failure undoes nothing.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/session_crud/crud_drivers.h"
#include "selfcheck/session_crud/crud_records.h"

namespace quorvil::selfcheck {

// The fixtures, the same in both runs.
inline constexpr std::string_view kCrudTargetTitle = "Quorvil CRUD target 42";
inline constexpr std::string_view kCrudSurvivorTitle = "Quorvil CRUD survivor 42";
inline constexpr std::string_view kCrudNewTitle = "Quorvil \u9884\u7b97 \u4f1a\u8bae 42";
inline constexpr std::string_view kCrudTargetNote = "Owned target note QUORVILCRUDTARGET42";
inline constexpr std::string_view kCrudSurvivorNote = "Owned survivor note QUORVILCRUDSURVIVOR42";

// The run's report, or the first code met (its own, or one of the parts it builds on).
core::Task<core::Result<SessionCrudReport>> run_session_crud_check(host::AppHandle app, std::filesystem::path root,
                                                                   bool readback, CrudCommandBodies bodies = {});

}  // namespace quorvil::selfcheck
