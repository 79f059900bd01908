// The process of the native import check's parser run, after the process entry checked its one
// argument, its environment and the marked canonical root: it must run from an installed copy
// with the root private and apart from it, holding a request that it consumes before it changes
// into the root and runs. Nothing is printed; only the exit status tells.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorvil::selfcheck::recording {

// The argument that makes the program this child.
inline constexpr std::string_view kNativeParserFlag = "--standalone-native-import-parser";

// 0 when the run passed, 1 on any refusal or failure.
int run_native_parser_child(const std::filesystem::path& root);

}  // namespace quorvil::selfcheck::recording
