// The mark of a UI self-check's data root: the file ".quorvil-standalone-ui-v1" holding one
// fixed line. Only a marked root is ever written by a UI self-check.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorvil::sealed_case {

inline constexpr std::string_view kStandaloneUiMarker = ".quorvil-standalone-ui-v1";
inline constexpr std::string_view kStandaloneUiMarkerContent = "quorvil-disposable-standalone-ui-v1\n";

// <root>/.quorvil-standalone-ui-v1 is a regular file, seen without following a link, whose whole
// content is the marker line; any failure answers false.
bool is_standalone_ui_root(const std::filesystem::path& root);

}  // namespace quorvil::sealed_case
