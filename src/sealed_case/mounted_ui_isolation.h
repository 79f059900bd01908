// The mounted UI self-check sends its messages only while its fixture is still isolated: the
// process's records, working directory, home and sessions root all point into its data root,
// under the account it recorded.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvil::sealed_case {

// None when isolated; "fixed_ui_mode_required" when this process runs no UI self-check, else
// "fixture_isolation_changed". The self-check's record stays locked for the whole check.
std::optional<std::string_view> check_mounted_ui_isolation(const std::filesystem::path& root);

}  // namespace quorvil::sealed_case
