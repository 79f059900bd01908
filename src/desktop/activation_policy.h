// The activation policy of incognito mode as the taskbar shows it: regular leaves each window
// its declared taskbar and pager hints, accessory takes every window out of both. Main thread
// only, like every window operation of incognito mode.
#pragma once

#include "core/error.h"
#include "desktop/incognito_state.h"
#include "host/app_handle.h"

namespace quorvil::desktop {

inline constexpr std::string_view kNotOnMainThread = "Incognito requires the macOS UI thread";

core::Result<ActivationPolicy> read_activation_policy(const host::AppHandle& app);
// Sets the policy and reads it back.
core::Status apply_activation_policy(const host::AppHandle& app, ActivationPolicy policy);
// Puts back the policy saved on entering, if any; it is forgotten only once applied.
core::Status restore_activation_policy(const host::AppHandle& app);

}  // namespace quorvil::desktop
