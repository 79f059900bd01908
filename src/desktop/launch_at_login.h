// Launch at login: the status the settings view shows, the one operation that reads or
// changes the login item, and the first-run step that turns it on once per installation. A
// marker file records that the first-run decision has been taken.
#pragma once

#include <filesystem>
#include <memory>

#include "core/error.h"
#include "core/record.h"
#include "host/app_handle.h"
#include "platform/login_item/login_item.h"

namespace quorvil::desktop {

enum class LaunchAtLoginStatus { Disabled, Enabled, RequiresApproval, Preview, Unavailable };
constexpr auto json_variants(LaunchAtLoginStatus) {
  return core::variants<LaunchAtLoginStatus>("LaunchAtLoginStatus",
                                             {{LaunchAtLoginStatus::Disabled, "disabled"},
                                              {LaunchAtLoginStatus::Enabled, "enabled"},
                                              {LaunchAtLoginStatus::RequiresApproval, "requiresApproval"},
                                              {LaunchAtLoginStatus::Preview, "preview"},
                                              {LaunchAtLoginStatus::Unavailable, "unavailable"}});
}

enum class LoginItemRequest { Query, Enable, Disable };

inline constexpr const char* kLoginMarkerName = "launch-at-login-initialized";
inline constexpr const char* kLoginItemsError = "Could not access macOS Login Items";

// The login item of this desktop: the XDG autostart entry for the running executable.
std::unique_ptr<platform::LoginItemService> make_login_item_service();

// "<application data folder>/launch-at-login-initialized".
core::Result<std::filesystem::path> launch_at_login_marker_path();
// True when this call created the marker, false when it already existed.
core::Result<bool> create_login_marker(const std::filesystem::path& path);
core::Result<LaunchAtLoginStatus> login_status_from_report(int report);
core::Result<LaunchAtLoginStatus> apply_login_item(platform::LoginItemService& service, LoginItemRequest request);

// The first-run step of the set-up hook.
core::Status setup_launch_at_login(platform::LoginItemService& service);

}  // namespace quorvil::desktop
