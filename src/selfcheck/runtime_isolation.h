// The fence of the runtime self-check: it runs only from an installed copy of the program that
// lies outside the checkout it was built from, in a marked root apart from both, and then in a
// private environment whose home, configuration, data, cache and temporary folders are the
// root's. Every refusal is a static code.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kRuntimeMarker = ".quorvil-standalone-runtime-v1";
inline constexpr std::string_view kRuntimeMarkerContent = "quorvil-disposable-standalone-runtime-v1\n";

// The repository the program was built from: the parent of its source folder; none when that
// has no parent.
std::optional<std::filesystem::path> build_checkout_root();

// The copy the executable belongs to: it lies in the copy's "bin" folder. Codes:
// "bundle_layout_required", "executable_outside_app", "compile_root_unavailable",
// "copied_app_outside_checkout_required".
core::Result<std::filesystem::path> locate_copied_app_bundle(
    const std::filesystem::path& executable,
    const std::optional<std::filesystem::path>& checkout = build_checkout_root());

// The canonical root: absolute, a directory and not a link, apart from the copy and the
// checkout, marked, and (when asked) holding nothing but the marker. Codes:
// "marked_root_required", "compile_root_unavailable", "isolated_root_required",
// "fresh_root_required".
core::Result<std::filesystem::path> validate_runtime_check_root(
    std::string_view root, const std::filesystem::path& copy, bool require_fresh,
    const std::optional<std::filesystem::path>& checkout = build_checkout_root());

// The read succeeded and yielded exactly the marker line.
bool is_runtime_marker_content(const std::optional<std::string>& read);

// Removes every inherited variable, points HOME, USERPROFILE, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME and TMPDIR at folders of the canonical root, sets PATH and LANG and changes
// into the root. Codes: "isolated_state_failed", "isolated_cwd_failed".
core::Status isolate_runtime_check_environment(const std::filesystem::path& root);

}  // namespace quorvil::selfcheck
