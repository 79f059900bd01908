// The desktop entry that makes the application known to the desktop and registers it as
// the handler of its URL schemes (x-scheme-handler/<scheme>), so that "quorvil:" links
// start it or reach the running instance.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace quorvil::shell {

inline constexpr const char* kDesktopEntryName = "quorvil.desktop";

std::string desktop_entry_text(const std::filesystem::path& executable, const std::vector<std::string>& schemes);

// How long the desktop's handler cache refresh may take before it counts as failed.
inline constexpr std::chrono::seconds kHandlerCacheRefreshLimit{10};

// Writes `folder`/quorvil.desktop when it is missing or names another executable, then makes
// the desktop resolve the schemes to it before answering: the handler cache of `folder` is
// refreshed (update-desktop-database, awaited), or, when that tool is missing or fails, the
// entry is made the default for each scheme in the list `mimeapps_list`. Answers whether the
// file was written.
core::Result<bool> install_desktop_entry(const std::filesystem::path& folder, const std::filesystem::path& executable,
                                         const std::vector<std::string>& schemes,
                                         const std::filesystem::path& mimeapps_list);

}  // namespace quorvil::shell
