#include "diagnostics/console_trace.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace quorvil::diagnostics {
namespace {

constexpr std::string_view kTraceTarget = "quorvil::trace";

#ifdef NDEBUG
constexpr bool kPrintedByDefault = false;
#else
constexpr bool kPrintedByDefault = true;
#endif

std::atomic<bool> g_printed{kPrintedByDefault};

}  // namespace

bool trace_lines_printed() { return g_printed.load(); }

void print_trace_lines(bool print) { g_printed.store(print); }

void trace_line(std::string_view text, core::log::Level level, TraceStream stream) {
  if (!trace_lines_printed()) {
    core::log::write(level, kTraceTarget, text);
    return;
  }
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::FILE* out = stream == TraceStream::Err ? stderr : stdout;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

}  // namespace quorvil::diagnostics
