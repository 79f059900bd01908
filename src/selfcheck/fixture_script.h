// The fixed Python program with which the runtime self-check has the copy's Python write the
// seven fixture documents, proving on the way that the interpreter, its module search path and
// its document modules are the runtime's own and the converter is the copy's.
#pragma once

#include <string_view>

namespace quorvil::selfcheck {

inline constexpr std::string_view kFixtureSummaryFile = "fixture-runtime.json";

// Run as `python -I -B -c <text> <root> <converter folder>`: writes <root>/fixtures/owned.*
// (txt, md, html, docx, xlsx, pptx, pdf, each holding the document sentinel) and then
// <root>/fixture-runtime.json {"contained": true, "formats": 7}; any failed assertion ends
// the interpreter with a non-zero status.
std::string_view fixture_script_text();

// The summary the script leaves: an object whose "contained" is true and whose "formats" is
// the integer 7.
bool is_contained_fixture_summary(std::string_view text);

}  // namespace quorvil::selfcheck
