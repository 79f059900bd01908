#include "desktop/launch_at_login.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/paths.h"
#include "host/check_seam.h"
#include "platform/login_item/linux/xdg_autostart.h"

namespace quorvil::desktop {

std::unique_ptr<platform::LoginItemService> make_login_item_service() {
  std::error_code ec;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  return std::make_unique<platform::XdgAutostartLoginItem>(base_folder(core::BaseFolder::Autostart),
                                                           ec ? std::nullopt : std::optional(executable));
}

core::Result<std::filesystem::path> launch_at_login_marker_path() {
  auto folder = base_folder(core::BaseFolder::AppSupport);
  if (!folder) return core::fail("Could not determine the application data folder");
  return *folder / kLoginMarkerName;
}

core::Result<bool> create_login_marker(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return core::fail(ec.message());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return core::fail(std::strerror(errno));
  }
  ::close(fd);
  return true;
}

core::Result<LaunchAtLoginStatus> login_status_from_report(int report) {
  switch (report) {
    case platform::kLoginItemNotRegistered:
      return LaunchAtLoginStatus::Disabled;
    case platform::kLoginItemEnabled:
      return LaunchAtLoginStatus::Enabled;
    case platform::kLoginItemRequiresApproval:
      return LaunchAtLoginStatus::RequiresApproval;
    case platform::kLoginItemUnavailable:
      return LaunchAtLoginStatus::Unavailable;
    default:
      return core::fail(kLoginItemsError);
  }
}

core::Result<LaunchAtLoginStatus> apply_login_item(platform::LoginItemService& service, LoginItemRequest request) {
  if (host::check_seam().keep_login_item_untouched()) return LaunchAtLoginStatus::Unavailable;
  switch (request) {
    case LoginItemRequest::Query:
      return login_status_from_report(service.status());
    case LoginItemRequest::Enable:
      return login_status_from_report(service.set_enabled(true));
    case LoginItemRequest::Disable:
      break;
  }
  return login_status_from_report(service.set_enabled(false));
}

core::Status setup_launch_at_login(platform::LoginItemService& service) {
  auto path = QV_TRY(launch_at_login_marker_path());
  std::error_code ec;
  bool exists = std::filesystem::exists(path, ec);
  if (ec) return core::fail(ec.message());
  if (exists) return core::ok();
  int report = service.status();
  if (report >= platform::kLoginItemFailed) return core::fail(kLoginItemsError);
  if (report == platform::kLoginItemUnavailable) return core::ok();
  bool created = QV_TRY(create_login_marker(path));
  if (!created) return core::ok();
  QV_TRY(apply_login_item(service, LoginItemRequest::Enable));
  return core::ok();
}

}  // namespace quorvil::desktop
