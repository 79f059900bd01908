// The start-up probe of the document converter: which Python runtime, tried in the order the
// conversion tries them, can import the converter. It only reports; nothing is changed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "vocabulary/document_conversion.h"

namespace quorvil::vocabulary {

inline constexpr std::chrono::seconds kProbeTimeLimit{30};

// One "[context-parser] ..." line per candidate tried, up to the first that imports the
// converter (run in the converter's folder), or a last line saying none could.
std::vector<std::string> markitdown_probe_lines(const std::vector<PythonRuntimeCandidate>& candidates,
                                                std::chrono::milliseconds limit = kProbeTimeLimit);

// The lines for python_runtime_candidates(), each on standard output.
void probe_markitdown_runtime();

}  // namespace quorvil::vocabulary
