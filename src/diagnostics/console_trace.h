// The recording's progress lines on standard output, which support reads in captured logs.
#pragma once

#include <string_view>

namespace quorvil::diagnostics {

void trace_line(std::string_view text);

}  // namespace quorvil::diagnostics
