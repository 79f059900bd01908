// The fence of the feature self-check: from an installed copy outside the checkout, on a
// marked root apart from the copy, the checkout and the temporary folder (fresh for a first
// run), then in a private environment whose home, configuration, data, cache, temporary,
// meetings and artifacts folders are the root's, signed out. Every refusal is a static code.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"

namespace quorvil::selfcheck::feature {

// The installed copy of the running executable; "copied_app_required" or
// "fixture_path_invalid".
core::Result<std::filesystem::path> locate_feature_check_copy(
    const std::optional<std::filesystem::path>& checkout);

// The canonical root. Codes: "marked_root_required", "fixture_path_invalid",
// "isolated_root_required", "fresh_root_required" (when `require_fresh`).
core::Result<std::filesystem::path> validate_feature_check_root(std::string_view root,
                                                                const std::filesystem::path& copy, bool require_fresh,
                                                                const std::optional<std::filesystem::path>& checkout);

// Every inherited variable removed, the private folders and variables set, the root the
// working directory and the signed-out account active; "isolation_failed".
core::Status isolate_feature_check_environment(const std::filesystem::path& root);

}  // namespace quorvil::selfcheck::feature
