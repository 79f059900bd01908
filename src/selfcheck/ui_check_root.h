// The fence of the UI self-check: it starts only from an installed copy of the program, on a
// marked root of the user's own home that lies apart from the copy, the checkout and the
// temporary folder, and then runs in a private environment whose data locations are the root's
// (with only what the desktop session needs kept). Every refusal is a static code.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"

namespace quorvil::selfcheck {

struct UiCheckPlace {
  std::filesystem::path executable;
  std::filesystem::path copy;
  std::filesystem::path root;
};

// The executable, its copy and the canonical root. Codes: "copied_app_required",
// "fixture_path_invalid", "isolated_root_required", "marked_root_required", "home_unavailable",
// "private_user_root_required", "fresh_root_required" (unless `readback`).
core::Result<UiCheckPlace> locate_ui_check_place(std::string_view root, bool readback,
                                                 const std::optional<std::filesystem::path>& checkout);

// Clears the environment but for PATH's and LANG's fixed values and the desktop session's own
// variables, then points the data locations at folders of the root and changes into it. Codes:
// "fixture_path_invalid", "isolation_failed".
core::Status isolate_ui_check_environment(const std::filesystem::path& root);

}  // namespace quorvil::selfcheck
