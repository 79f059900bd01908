#include "shell/shell_factory.h"

#include "shell/headless/headless_shell.h"

namespace quorvil::shell {

std::unique_ptr<Shell> make_shell() {
  auto shell = std::make_unique<HeadlessShell>();
  shell->handle_termination_signals();
  return shell;
}

}  // namespace quorvil::shell
