// The self-checks run only against data roots made for them: marked, disposable folders that
// are the current directory, the home and the sessions root's parent.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvil::agent {

inline constexpr std::string_view kStandaloneFeaturesMarker = ".quorvil-standalone-features-v1";
inline constexpr std::string_view kStandaloneFeaturesMarkerContent = "quorvil-disposable-standalone-features-v1\n";

// <root>/.quorvil-standalone-features-v1 is a regular file (not a link) holding exactly the
// marker line.
bool is_standalone_features_root(const std::filesystem::path& root);

// None when the fixture is isolated, else "fixture_isolation_changed": the root is marked,
// the active account is user 0, the current directory is the root, HOME is <root>/home and
// the configured sessions root is <root>/sessions.
std::optional<std::string_view> check_standalone_isolation(const std::filesystem::path& root);

}  // namespace quorvil::agent
