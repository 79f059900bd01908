// The running browsers whose windows may show a meeting, found in /proc: processes whose
// executable's file name is "chrome", "chromium", "msedge" or "teams-for-linux", by name in
// that order and then by ascending pid, without those whose parent has the same name (a
// browser's renderers and helpers). Processes that cannot be read (another user's) are left out.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/accessibility/accessibility_tree.h"

namespace quorvil::platform {

std::vector<AxProcess> list_browser_processes(const std::filesystem::path& proc_root = "/proc");

}  // namespace quorvil::platform
