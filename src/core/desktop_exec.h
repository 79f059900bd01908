// One argument of the Exec key of a desktop entry (freedesktop.org Desktop Entry
// Specification): quoted, reserved characters escaped, percent signs doubled.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::core {

std::string desktop_exec_argument(std::string_view text);

// The program an Exec value starts, its first argument read back as desktop_exec_argument
// writes one (and unquoted up to the first space, as entries of others may write it); none
// when a quoted argument has no closing quote.
std::optional<std::string> desktop_exec_program(std::string_view value);

}  // namespace quorvil::core
