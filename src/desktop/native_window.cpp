#include "desktop/native_window.h"

#include <string>

#include "core/log.h"

namespace quorvil::desktop {
namespace {
constexpr std::string_view kNativeWindowLog = "quorvil::desktop::native_window";
}

core::Status native_show_window(const host::AppHandle& app, std::string_view label) {
  core::log::info(kNativeWindowLog, "desktop-window progress", {{"phase", "native_show_requested"}, {"window", std::string(label)}});
  auto shown = app.shell->show_window(label);
  if (!shown) {
    core::log::warn(kNativeWindowLog, "desktop-window progress",
                    {{"phase", "native_show_failed"}, {"window", std::string(label)}, {"error", shown.error().message}});
    return shown;
  }
  core::log::info(kNativeWindowLog, "desktop-window progress", {{"phase", "native_show_completed"}, {"window", std::string(label)}});
  return shown;
}

}  // namespace quorvil::desktop
