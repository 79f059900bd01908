// Before a recording-type capture case records in its first process, the program's speech
// recognition is set to English through the settings' own ASR operation, once the process is
// proven to run in its isolated root with its own home, under the account first seen, with no
// capture running.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/error.h"
#include "host/app_handle.h"
#include "settings/settings_types.h"

namespace quorvil::selfcheck {

// The settings with primary language "en"; a fallback "en" with dual calls becomes "zh-cn".
settings::AsrTranscriptionSettings fixture_locale_settings(settings::AsrTranscriptionSettings configured);

// `home` is the root's "home", `app_support` lies strictly below it and the working directory
// is the root, every path compared component by component.
bool is_capture_locale_isolated(bool state_installed, bool marker_present, const std::filesystem::path& root,
                                const std::filesystem::path& home, const std::filesystem::path& app_support,
                                const std::filesystem::path& working_dir);

// Codes: "capture_fixture_locale_isolation_required",
// "capture_fixture_locale_existing_capture", "capture_fixture_locale_failed".
core::Status prepare_capture_locale(const host::AppHandle& app, const std::filesystem::path& root,
                                    std::optional<std::int64_t> first_seen_account);

}  // namespace quorvil::selfcheck
