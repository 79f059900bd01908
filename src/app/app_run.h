// The application run: the start-up sequence that prepares everything the windows,
// commands and background services need, then hands the main thread to the shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/startup_context.h"
#include "shell/shell_factory.h"

namespace quorvil::app {

struct StartupStep {
  std::string_view name;
  void (*run)(StartupContext&);
};

// The steps in their order; every step reports its own problems and only the fatal ones
// stop the start.
const std::vector<StartupStep>& startup_steps();

// Runs every step up to the event loop.
void prepare_application(StartupContext& context);

// Runs the start-up sequence and the event loop with the process's arguments (the
// program's path first); never returns.
[[noreturn]] void run_application(std::vector<std::string> arguments, shell::WindowShellMaker make_window_shell);

}  // namespace quorvil::app
