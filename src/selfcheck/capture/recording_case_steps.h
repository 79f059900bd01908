// The steps the recording cases' two processes share: the capture source as the settings hold
// it (in memory only), the look at the capture pipeline, and the readback process's proof.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/capture/mounted_default_mix.h"
#include "selfcheck/capture/recording_case_records.h"
#include "settings/settings_state.h"
#include "settings/settings_types.h"

namespace quorvil::selfcheck {

// The document whose fenced text the user reads into the microphone.
extern const std::string_view kMicrophoneFixtureDocument;

settings::CaptureSource settings_source_of(recording::CaptureSource source);
settings::CaptureSource current_capture_source(const host::AppHandle& app);
// Under the settings' lock; nothing is saved.
void set_capture_source(const host::AppHandle& app, settings::CaptureSource source);

// Waits, at most `limit`, until no recording transition runs: the account's activation at the
// program's start holds one until it has stopped the previous agent server.
core::Task<void> await_no_transition(std::chrono::milliseconds limit);

// Waits for the capture pipeline's lock: whether a capture is present.
core::Task<bool> capture_running(host::AppHandle app);

// The source a case that records through the mounted program takes at its start, and the
// settings it goes back to them through (restore_mounted_source).
struct MountedSource {
  std::shared_ptr<settings::SettingsState> settings;
  CaptureSourceBefore source;
};
// Refused with `running_code` while a capture is present; "mounted_default_mix_required" without
// the settings, else ensure_mounted_default_mix's answer.
core::Task<core::Result<MountedSource>> take_mounted_source(host::AppHandle app, bool system, bool readback,
                                                            std::string_view running_code);

core::Task<core::Result<recording::Report>> read_back_recording_case(host::AppHandle app, std::filesystem::path root,
                                                                     recording::CaptureSource source,
                                                                     std::int64_t account,
                                                                     const RecordingCaseServices& services);

}  // namespace quorvil::selfcheck
