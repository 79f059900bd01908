// The settings-recovery check of the UI self-check ("settings-recovery"): through the real
// settings window it changes the interface language, the composer hints and the meeting
// reminder, closes and reopens the window to find them kept, opens and closes the read-only
// profile, and shows its interrupted meeting in the chat window's history; a fresh process
// ("settings-recovery-readback") finds the changed values and the meeting reconciled to "error",
// then puts the original preferences back. The driver in the pages reports each step; the stage
// opens, closes and shows the windows and writes the run's report, a passing first run also the
// checkpoint. No business action may run meanwhile.
#pragma once

#include <chrono>
#include <filesystem>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sealed_case/check_stages.h"

namespace quorvil::selfcheck::settings_recovery {

struct SettingsStageBounds {
  // How long the driver may take over its steps once the settings window first opened.
  std::chrono::steady_clock::duration driver = std::chrono::seconds(300);
};

// The run's report once the record was installed (written to the root, passed or not); before
// that, the code that stopped it (settings_stage_start.h); after it, an observation's, the
// record lock's or the report writer's code.
core::Task<core::Result<sealed_case::SettingsRecoveryReport>> run_settings_recovery_stage(host::AppHandle app,
                                                                                   std::filesystem::path root,
                                                                                   bool readback,
                                                                                   SettingsStageBounds bounds = {});

}  // namespace quorvil::selfcheck::settings_recovery
