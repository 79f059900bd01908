// The desktop entry that makes the application known to the desktop and registers it as
// the handler of its URL schemes (x-scheme-handler/<scheme>), so that "quorvil:" links
// start it or reach the running instance.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace quorvil::shell {

inline constexpr const char* kDesktopEntryName = "quorvil.desktop";

std::string desktop_entry_text(const std::filesystem::path& executable, const std::vector<std::string>& schemes);

// Writes `folder`/quorvil.desktop when it is missing or names another executable, then asks
// the desktop to refresh its handler cache. Answers whether the file was written.
core::Result<bool> install_desktop_entry(const std::filesystem::path& folder, const std::filesystem::path& executable,
                                         const std::vector<std::string>& schemes);

}  // namespace quorvil::shell
