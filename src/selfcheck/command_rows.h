// The self-checks' own commands, the first area of the command index ("In-app acceptance
// check"); the process entry hands them to the command table.
#pragma once

#include <span>

#include "commands/command_binding.h"

namespace quorvil::selfcheck {

std::span<const commands::CommandBinding> command_rows();

}  // namespace quorvil::selfcheck
