// The recorder path's progress lines (standard output) and warnings (standard error).
#pragma once

#include <chrono>
#include <string>

#include "diagnostics/console_trace.h"

namespace quorvil::recorder_sidecar {

// A wait's length as the lines print it.
inline long whole_seconds(std::chrono::milliseconds value) { return static_cast<long>(value.count() / 1000); }

inline void trace_out(const std::string& line) { diagnostics::trace_line(line); }
inline void trace_err(const std::string& line) {
  diagnostics::trace_line(line, core::log::Level::Warn, diagnostics::TraceStream::Err);
}

}  // namespace quorvil::recorder_sidecar
