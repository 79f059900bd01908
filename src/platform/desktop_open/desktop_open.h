// Handing a file to the desktop: opening it with the application the user associates with
// its type, and showing it in a file manager window.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/error.h"

namespace quorvil::platform {

// Runs `xdg-open <path>` and waits briefly for its verdict: an opener that cannot start or
// exits unsuccessfully is an error with its reason; one still running is taken as success
// (it is reaped in the background).
core::Status open_with_default_application(const std::filesystem::path& path);

// The same with the two ways it can fail told apart: the opener did not start, or it said no.
struct OpenerFailure {
  bool started = false;
  std::string text;
};
std::expected<void, OpenerFailure> run_default_opener(const std::filesystem::path& path);

// Asks the file manager (org.freedesktop.FileManager1 on the session bus) to show the file
// selected; without one, opens the file's folder. Reports nothing.
void show_in_file_manager(const std::filesystem::path& path);

}  // namespace quorvil::platform
