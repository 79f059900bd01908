// Builds the shell the process runs in.
#pragma once

#include <memory>

#include "shell/shell.h"

namespace quorvil::shell {

std::unique_ptr<Shell> make_shell();

}  // namespace quorvil::shell
