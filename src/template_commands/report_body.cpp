/*
 * Turns a validated report, the summary text and the action plan into one HTML page. The body
 * grows as a single string: title and summary overview in the header, then the model's overview
 * list, its sections in their given order, and the action items last. The finished element goes to
 * the page builder, whose result is returned as it is.
 */
#include "template_commands/report_body.h"

#include <variant>

#include "core/code_points.h"
#include "core/html_escape.h"
#include "template_commands/report_actions.h"
#include "templates/meeting_overview.h"

namespace quorvil::template_commands {
namespace {

std::string render_section(const templates::Section& section) {
  if (const auto* points = std::get_if<templates::Points>(&section)) {
    return "<section><h2>" + core::escape_html(points->title) + "</h2>" + render_points_list(points->items) +
           "</section>";
  }
  // Points has returned above, so only a Table is expected here; a third alternative in Section
  // would make std::get throw std::bad_variant_access.
  const auto& table = std::get<templates::Table>(section);
  std::string html = "<section><h2>" + core::escape_html(table.title) + "</h2><table><thead><tr>";
  for (const auto& header : table.headers) html += R"(<th scope="col">)" + core::escape_html(header) + "</th>";
  html += "</tr></thead><tbody>";
  for (const auto& row : table.rows) {
    html += "<tr>";
    for (const auto& cell : row) html += "<td>" + core::escape_html(cell) + "</td>";
    html += "</tr>";
  }
  return html + "</tbody></table></section>";
}

}  // namespace

std::string render_points_list(const std::vector<std::string>& items) {
  std::string html = R"(<ul class="points">)";
  for (const auto& item : items) {
    html += "<li><span aria-hidden=\"true\">\u2022</span><span>" + core::escape_html(item) + "</span></li>";
  }
  return html + "</ul>";
}

std::string render_report_body(std::string_view title, std::string_view page_language, std::string_view summary_text,
                               const templates::Report& report, const workstream::LlmTodoPlan& action_plan,
                               const summary::SummaryHeadings& headings, const templates::ReportPageContext& context) {
  // Escaped once and used twice, in the heading and as the page builder's title argument, so the
  // builder receives text that is already escaped.
  const std::string escaped_title = core::escape_html(title);
  // extract_report_main searches for the literal "<main>", so an attribute added to this tag would
  // keep it from finding the body to share.
  std::string main = "<main><header><h1>" + escaped_title + "</h1>";
  if (auto overview = templates::extract_meeting_overview(summary_text)) main += *overview;
  main += "</header>";
  main += R"(<section class="overview"><h2>)" + report_heading_text(headings.executive_summary) + "</h2>" +
          render_points_list(report.overview) + "</section>";
  for (const auto& section : report.sections) main += render_section(section);
  main += render_action_section(action_plan, headings);
  main += "</main>";
  return templates::build_report_page(escaped_title, page_language, main, context);
}

}  // namespace quorvil::template_commands
