// Texts compared with a reviewed file under tests/fixtures: QUORVIL_WRITE_GOLDENS=1 in the
// environment writes the file from the text instead, for review before it is committed.
#pragma once

#include <string>

namespace quorvil::testing {

// The file's text (empty when it is missing), after writing `actual` into it on request.
std::string golden_text(const std::string& relative_path, const std::string& actual);

}  // namespace quorvil::testing
