// Bringing a stored report page up to the present page format and interface language: its
// title, language and `main` content kept (older action sections regrouped, the summary's
// overview paragraph added), everything around them built anew.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "templates/report_page.h"

namespace quorvil::templates {

// The rebuilt page, or none when the page is current or cannot be read as a report page.
std::optional<std::string> upgrade_report_page(std::string_view page, std::string_view summary_text,
                                               const ReportPageContext& context);

// The action section (the content's last section) of a page older than format 4 with its
// assignee groups moved before the others; none when the content does not end with one.
std::optional<std::string> regroup_legacy_action_section(std::string_view content);

}  // namespace quorvil::templates
