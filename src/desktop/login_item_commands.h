// Reading and changing launch at login from the settings view.
#pragma once

#include <expected>
#include <string>

#include "desktop/launch_at_login.h"
#include "host/caller.h"

namespace quorvil::desktop {

core::Result<LaunchAtLoginStatus> get_launch_at_login();
core::Result<LaunchAtLoginStatus> set_launch_at_login(bool enabled, host::CallingWindow window);

}  // namespace quorvil::desktop
