#include "desktop/login_item_commands.h"

#include "host/self_check_mode.h"

namespace quorvil::commands {

std::expected<app::LaunchAtLoginStatus, std::string> get_launch_at_login() {
  if (app::self_check_mode_active()) return app::LaunchAtLoginStatus::Unavailable;
  auto service = app::make_login_item_service();
  auto status = app::login_status_from_report(service->status());
  if (!status) return std::unexpected(status.error().message);
  return *status;
}

std::expected<app::LaunchAtLoginStatus, std::string> set_launch_at_login(bool enabled, CallingWindow window) {
  if (window.label != "settings") return std::unexpected("Launch at login can be changed from Settings");
  if (app::self_check_mode_active()) return app::LaunchAtLoginStatus::Unavailable;
  auto service = app::make_login_item_service();
  auto current = app::login_status_from_report(service->status());
  if (!current) return std::unexpected(current.error().message);
  if (*current == app::LaunchAtLoginStatus::Unavailable) return *current;
  // The marker first: the next start then leaves the item as the user set it, also when the
  // change itself fails.
  auto path = app::launch_at_login_marker_path();
  if (!path) return std::unexpected(path.error().message);
  if (auto marker = app::create_login_marker(*path); !marker) return std::unexpected(marker.error().message);
  auto status = app::apply_login_item(*service, enabled ? app::LoginItemRequest::Enable : app::LoginItemRequest::Disable);
  if (!status) return std::unexpected(status.error().message);
  return *status;
}

}  // namespace quorvil::commands
