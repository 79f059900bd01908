// A meeting folder named from outside, found inside the active account's folder: its id checked,
// and the folder refused when it leads out of the account (a link to another folder).
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "storage/storage_root.h"

namespace quorvil::storage {

inline constexpr std::string_view kMeetingOutsideAccount = "Meeting is outside this account";
inline constexpr std::string_view kMissingMeetingRoot = "Missing meeting root";

// The canonical meeting folder, directly inside the canonical account folder. Fails with
// kMissingMeetingRoot when the account folder cannot be resolved, kMeetingOutsideAccount, or
// the storage error's text ("Invalid session ID", a missing folder).
core::Result<std::filesystem::path> resolve_account_meeting_dir(const StorageRoot& root, std::string_view meeting_id);

}  // namespace quorvil::storage
