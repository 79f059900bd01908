// The native import check's five documents written into a root by the program's own generator,
// run with Debian's Python and the source tree's converter as the check runs it.
#pragma once

#include <filesystem>

#include "core/error.h"

namespace quorvil::testing {

core::Status make_native_inputs(const std::filesystem::path& root);

}  // namespace quorvil::testing
