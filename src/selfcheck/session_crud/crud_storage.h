// What pins the meeting-management check to its check root: the account it began with still
// signed in, the root canonical, the meeting store's sessions root the root's "sessions" and
// the account's meeting folder directly in it; and the probes of one fixture meeting's folder.
// Every check answers the account's meeting folder anew.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace quorvil::selfcheck {

// The account's meeting folder (it may not exist yet). Codes: "crud_account_changed",
// "crud_root_invalid", "crud_storage_not_isolated".
core::Result<std::filesystem::path> verify_crud_storage(const std::filesystem::path& root, std::int64_t account);

// True when the meeting's folder is absent, false when anything (a dangling link too) is there.
// Codes: "crud_session_id_invalid", "crud_deleted_state_unreadable".
core::Result<bool> probe_deleted_session(const std::filesystem::path& scoped, std::string_view id);

// The meeting's folder: a folder, not a link, at its own canonical path. Codes:
// "crud_session_id_invalid", "crud_owned_session_missing", "crud_owned_session_invalid".
core::Result<std::filesystem::path> resolve_owned_session_dir(const std::filesystem::path& scoped, std::string_view id);

}  // namespace quorvil::selfcheck
