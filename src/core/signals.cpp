/*
 * Sets SIGPIPE to ignored once per process, even when several threads call together.
 */
#include "core/signals.h"

#include <csignal>
#include <mutex>

namespace quorvil::core {

void ignore_broken_pipe_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace quorvil::core
