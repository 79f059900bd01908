// The process of the native import check's parser run, after the process entry checked its one
// argument, its environment and the marked canonical root: it must run from an installed copy
// with the root private and apart from it, holding a request that it consumes before it changes
// into the root and runs. Nothing is printed; only the exit status tells.
#pragma once

#include <filesystem>

namespace quorvil::selfcheck::recording {

// 0 when the run passed, 1 on any refusal or failure.
int run_native_parser_child(const std::filesystem::path& root);

}  // namespace quorvil::selfcheck::recording
