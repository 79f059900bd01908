// The visual report's body, its `main` element: the meeting title and the summary's overview
// paragraph, the model's overview and sections, and the meeting's action items grouped by
// assignee; handed to the page builder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "summary/languages.h"
#include "templates/report_page.h"
#include "templates/structured_report.h"
#include "workstream/todo_plan.h"

namespace quorvil::template_commands {

// `<ul class="points">` with one `li` per item: a hidden bullet, then the escaped item.
std::string render_points_list(const std::vector<std::string>& items);

// The complete page of a validated report.
std::string render_report_body(std::string_view title, std::string_view page_language, std::string_view summary_text,
                               const templates::Report& report, const workstream::LlmTodoPlan& action_plan,
                               const summary::SummaryHeadings& headings, const templates::ReportPageContext& context);

}  // namespace quorvil::template_commands
