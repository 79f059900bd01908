#include "diagnostics/console_trace.h"

#include <cstdio>
#include <mutex>

namespace quorvil::diagnostics {

void trace_line(std::string_view text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace quorvil::diagnostics
