// One argument of the Exec key of a desktop entry (freedesktop.org Desktop Entry
// Specification): quoted, reserved characters escaped, percent signs doubled.
#pragma once

#include <string>
#include <string_view>

namespace quorvil::core {

std::string desktop_exec_argument(std::string_view text);

}  // namespace quorvil::core
