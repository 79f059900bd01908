// The style sheet of the visual report page, before its embedded font faces.
#pragma once

#include <string_view>

namespace quorvil::templates {

std::string_view report_page_style();

}  // namespace quorvil::templates
