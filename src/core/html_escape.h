// Text made safe to stand in an HTML element or a double-quoted attribute.
#pragma once

#include <string>
#include <string_view>

namespace quorvil::core {

// "&", "<", ">", '"' and "'" as "&amp;", "&lt;", "&gt;", "&quot;" and "&#39;".
std::string escape_html(std::string_view text);

}  // namespace quorvil::core
