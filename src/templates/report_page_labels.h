// The report page's own words in the twelve interface languages; an unlisted code (compared
// exactly) gets the English ones. Written into pages as they stand.
#pragma once

#include <string_view>

namespace quorvil::templates {

struct ReportPageLabels {
  std::string_view download;
  std::string_view print_hint;
  std::string_view export_error;
  std::string_view meeting;
  // Holds "{brand}" where the product link goes.
  std::string_view created_by;
  std::string_view share;
};

const ReportPageLabels& report_page_labels(std::string_view language);

}  // namespace quorvil::templates
