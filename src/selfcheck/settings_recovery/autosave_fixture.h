// The settings-recovery case's interrupted meeting: a first run makes a meeting that stays in the
// "recording" state with one live-autosaved line and nothing else; after a restart the start-up
// reconciliation must have set it to "error" and left that autosave byte for byte as it was,
// with no transcript, summary, notes, chat or audio gained.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "selfcheck/settings_recovery/settings_records.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck::settings_recovery {

inline constexpr std::string_view kRecoveryTitlePrefix = "Quorvil autosave recovery ";

// Under the read side of the account-switch lock: the meeting "Quorvil autosave recovery <uuid>"
// in root/sessions/<the account's scope>, its one line saved as the live autosave. Codes:
// "settings_auth_required" (nobody signed in), "settings_account_changed",
// "settings_recovery_seed_failed", the private file reader's.
core::Task<core::Result<SettingsFixture>> seed_autosave_fixture(std::int64_t account, std::filesystem::path root);

// The meeting as a first run (`readback` false: still "recording") or a fresh process ("error")
// must find it. Codes: "settings_recovery_fixture_missing", "settings_recovery_startup_state_wrong",
// "settings_recovery_not_autosave_only", the private file reader's,
// "settings_recovery_transcript_missing", "settings_recovery_autosave_changed".
core::Status verify_autosave_startup_state(const storage::StorageRoot& sessions, const SettingsFixture& fixture,
                                           bool readback);

std::filesystem::path realtime_transcript_path(const storage::StorageRoot& sessions, std::string_view session_id);

}  // namespace quorvil::selfcheck::settings_recovery
