// The windows' titles in each interface language, from the translation catalogs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/app_handle.h"

namespace quorvil::app {

// The title of the window `label` in the language `code` (English where that language has
// none); nullopt for a window the catalogs give no title, such as the widget's menu.
std::optional<std::string> localized_window_title(std::string_view code, std::string_view label);

// Hands the titles down to the desktop windows, in the language the configuration holds when
// a window is built or retitled.
void install_window_titles(host::AppHandle app);

}  // namespace quorvil::app
