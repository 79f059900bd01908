// The progress lines of the recording, the import, the live transcript and the agent client
// that a developer reads in the terminal. A debug build prints each line as it is, on standard
// output or standard error; an optimised build writes it to the log at its level instead
// (target "quorvil::trace"), where the log's filter decides whether it is kept and shown.
#pragma once

#include <string_view>

#include "core/log.h"

namespace quorvil::diagnostics {

enum class TraceStream { Out, Err };

void trace_line(std::string_view text, core::log::Level level = core::log::Level::Debug,
                TraceStream stream = TraceStream::Out);

// Whether the lines are printed as they are rather than logged: the build's choice until
// set.
bool trace_lines_printed();
void print_trace_lines(bool print);

}  // namespace quorvil::diagnostics
