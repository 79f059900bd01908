// Reading and changing launch at login from the settings view.
#pragma once

#include <expected>
#include <string>

#include "desktop/launch_at_login.h"
#include "host/caller.h"

namespace quorvil::commands {

std::expected<app::LaunchAtLoginStatus, std::string> get_launch_at_login();
std::expected<app::LaunchAtLoginStatus, std::string> set_launch_at_login(bool enabled, CallingWindow window);

}  // namespace quorvil::commands
