// The settings-recovery case's driver: a fixed page script, compiled in and evaluated in the
// settings, profile and chat windows, that finds out from the page where it runs and does only
// that window's part through the real controls: the three preferences in the settings view, the
// read-only profile, the autosaved meeting from the history. Its one private channel is
// `standalone_settings_recovery_fixture`; it waits on the plan and runs once per page. It sends
// no close step: the case closes the settings window, and notices the profile window the driver
// closed through its button.
#pragma once

#include <string_view>

namespace quorvil::selfcheck::settings_recovery {

std::string_view settings_driver_script();

}  // namespace quorvil::selfcheck::settings_recovery
