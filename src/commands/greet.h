// `greet`: the smallest command, a greeting from the native side.
#pragma once

#include <string>

namespace quorvil::commands {

std::string greet(const std::string& name);

}  // namespace quorvil::commands
