// Each window's title in the interface language. The texts are the translation catalogs',
// which the program's start hands down as `WindowTitles::text`; without it, and for a window
// it gives no text, a window keeps the title it was declared with.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/app_handle.h"

namespace quorvil::desktop {

struct WindowTitles {
  // The title of the window `label` in the language now set.
  std::function<std::optional<std::string>(std::string_view label)> text;
};

// The title to give the window `label` as it is built: its text, else `declared`.
std::string window_title(const host::AppHandle& app, std::string_view label, std::string_view declared);

// Gives every window that exists its title in the language now set, on the main thread.
void retitle_windows(const host::AppHandle& app);

}  // namespace quorvil::desktop
