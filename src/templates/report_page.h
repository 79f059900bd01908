// The visual report page: a report body (its `main` element) wrapped into one self-contained
// HTML file with its style sheet, the font slices its characters need, its licence notice,
// icon, export script and the policy that admits nothing else; and the page's two later edits.
#pragma once

#include <string>
#include <string_view>

#include "templates/report_time.h"

namespace quorvil::templates {

// Every page carries it directly after the viewport meta; the number is the page format.
inline constexpr std::string_view kReportPageMarker = R"(<meta name="quorvil-structured-summary" content="9">)";
// The opening of the meta that ties a page to its saved summary, up to the key.
inline constexpr std::string_view kSummarySourceMetaOpening = R"(<meta name="quorvil-summary-source" content=")";
// Every page begins with these bytes, then its language and a double quote.
inline constexpr std::string_view kReportPageOpening = R"(<!doctype html><html lang=")";

struct ReportPageContext {
  // The interface language: the page's own labels and the `lang` its dates are formatted for.
  std::string ui_language;
  // The meeting record's `createdAt`; shown only when it is an RFC 3339 date-time.
  std::string meeting_time;
  OffsetDateTime report_created_at;
};

// `title` is escaped already, `page_language` raw, `body` the complete `main` element.
std::string build_report_page(std::string_view title, std::string_view page_language, std::string_view body,
                              const ReportPageContext& context);

// Puts the share button, whose link hands the report back to the program, before the status
// paragraph; a page that has one already is returned as it is.
std::string add_share_button(std::string_view page, std::string_view report_id, std::string_view meeting_id);

// Follows the first version marker by the summary-source meta; a page without the marker is
// returned as it is.
std::string add_summary_source_meta(std::string_view page, std::string_view key);

}  // namespace quorvil::templates
