// Command rows of the area "Utility windows".
#include "app/bindings/bindings.h"
#include "desktop/utility_windows.h"

namespace quorvil::app::bindings {

// Binds the commands that show and hide the settings, profile and devtools windows, plus one that
// resizes the profile. Every row lists app; showing the profile adds a view, and resizing adds a
// height and the window.
std::span<const commands::CommandBinding> utility_windows_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"show_settings_window", &desktop::show_settings_window, "app">(),
      commands::bind<"hide_settings_window", &desktop::hide_settings_window, "app">(),
      commands::bind<"show_profile_window", &desktop::show_profile_window, "view", "app">(),
      commands::bind<"hide_profile_window", &desktop::hide_profile_window, "app">(),
      commands::bind<"resize_macos_profile", &desktop::resize_macos_profile, "height", "window", "app">(),
      commands::bind<"show_devtools_window", &desktop::show_devtools_window, "app">(),
      commands::bind<"hide_devtools_window", &desktop::hide_devtools_window, "app">());
  // A view of static rows, which the caller neither copies nor frees.
  return kRows;
}

}  // namespace quorvil::app::bindings
