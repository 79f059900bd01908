// Opening a folder in the desktop's file browser, and a web address in the default browser,
// through xdg-open.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::platform::opener {

// Runs the first "xdg-open" on PATH with the folder as its only argument. Fails with a text
// when there is none, when it cannot be started, or when it ends with a failure; an opener
// still running after a few seconds (one that stays with the file browser) counts as done.
core::Status open_folder(const std::filesystem::path& folder);

inline constexpr std::string_view kNotAWebAddress = "not a web address";

// Opens an absolute http or https address (with a host, no user information, no control
// characters) in the default browser: xdg-open with the address as its one argument. Any
// other text is refused with "not a web address" and nothing is started.
core::Status open_in_default_browser(const std::string& url);

}  // namespace quorvil::platform::opener
