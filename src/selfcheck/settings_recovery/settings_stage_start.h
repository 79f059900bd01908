// How the settings-recovery case's record comes to be: the process must run that case as a
// release, signed in, with the root's own meetings folder, no capture and a speech language the
// settings view shows; a first run then seeds its interrupted meeting, a fresh process builds the
// record from the first run's checkpoint once the settings file and the meeting are proven as
// that run left them. The record is proven and installed once in a process, with the services
// the fixture command judges by.
#pragma once

#include <filesystem>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sealed_case/check_stages.h"

namespace quorvil::selfcheck::settings_recovery {

// The record at step 0 (first run) or 20 (readback). Codes: "settings_release_case_required",
// the private settings file's, "settings_release_projection_required", "settings_auth_required",
// "settings_capture_or_storage_not_isolated", "settings_snapshot_invalid",
// "settings_asr_language_invalid"; a first run's "settings_fresh_state_required",
// "settings_initial_language_invalid", "settings_recovery_seed_failed" and the meeting check's;
// a readback's "settings_checkpoint_invalid", "settings_fresh_checkpoint_required",
// "settings_fresh_file_changed" and the meeting check's.
core::Task<core::Result<sealed_case::SettingsRecoveryState>> prepare_settings_case(host::AppHandle app,
                                                                             std::filesystem::path root, bool readback);

// Codes: the fixture proof's, "settings_single_case_required".
core::Status install_settings_case(sealed_case::SettingsRecoveryState state);

}  // namespace quorvil::selfcheck::settings_recovery
