// Handing things to the desktop through its one opener, xdg-open: a file opened with the
// application the user associates with its type, a folder in the file browser, a web address
// in the default browser, and a file shown selected in a file manager window.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::platform {

// Why the opener did not open the item: it could not be started, or it started and said no.
struct OpenerFailure {
  bool started = false;
  std::string text;
};

// Runs the first program of that name (argv's first element) on PATH with the rest of argv,
// its standard streams on /dev/null, and waits a few seconds for its verdict: exit status 0 is
// success; still running then (a program that stays with the window it opened) counts as
// success and is reaped in the background.
std::expected<void, OpenerFailure> run_desktop_program(const std::vector<std::string>& argv);

// Runs the first "xdg-open" on PATH with the argument alone (no option marker: xdg-open takes
// none, and callers hand it absolute paths or checked web addresses), its standard streams
// on /dev/null, and waits a few seconds for its verdict. An opener still running then (one
// that stays with the application it started) counts as success and is reaped in the
// background.
std::expected<void, OpenerFailure> run_default_opener(const std::string& argument);

// The same for a file or a folder, the failure as its text alone.
core::Status open_with_default_application(const std::filesystem::path& path);

inline constexpr std::string_view kNotAWebAddress = "not a web address";

// Opens an absolute http or https address (with a host, no user information, no control
// characters) in the default browser. Any other text is refused with "not a web address" and
// nothing is started.
core::Status open_in_default_browser(const std::string& url);

// Asks the file manager (org.freedesktop.FileManager1 on the session bus) to show the file
// selected; without one, opens the file's folder. Reports nothing.
void show_in_file_manager(const std::filesystem::path& path);

}  // namespace quorvil::platform
