// The program's command table: the command index with the rows of every area (bindings/).
#pragma once

#include "commands/command_table.h"

namespace quorvil::app {

// Built on first use; a row that does not match the index ends the program.
const commands::CommandTable& command_table();

}  // namespace quorvil::app
