#include "shell/shell_factory.h"

#include "shell/headless/headless_shell.h"

namespace quorvil::shell {

std::unique_ptr<Shell> make_shell() { return std::make_unique<HeadlessShell>(); }

}  // namespace quorvil::shell
