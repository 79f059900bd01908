/*
 * Builds a finished report page as one string and makes later insertions into such a page. The
 * labels and the details template are prepared first, because the font faces are chosen from the
 * characters that the body and these texts use. Toolbar, template, body and script then follow in
 * that order. Script, policy and icon come from one cached set, which keeps the policy's hash in
 * step with the embedded script. The later edits search a page for fixed markup and return a
 * changed copy, so the constants they search for bind building and editing together.
 */
#include "templates/report_page.h"

#include <algorithm>

#include "core/base64.h"
#include "core/base64url.h"
#include "core/code_points.h"
#include "core/html_escape.h"
#include "core/sha256.h"
#include "templates/report_page_assets.h"
#include "templates/report_page_fonts.h"
#include "templates/report_page_labels.h"
#include "templates/report_page_style.h"

namespace quorvil::templates {
namespace {

// Left open after the id because build_report_page goes on with the data-error attribute;
// add_share_button searches for the same bytes to find its place.
constexpr std::string_view kStatusOpening = R"(<p role="status" id="status")";
constexpr std::string_view kShareButtonId = R"(id="share-report")";
constexpr std::string_view kProductSite = "https://quorvil.app";

// What every page shares: the script as embedded, the policy that admits it, the icon.
struct PageParts {
  std::string script;
  std::string policy;
  std::string icon;
};

// Built on the first call and kept for the life of the program, so the script is hashed and the
// icon encoded once, not for each page.
const PageParts& page_parts() {
  static const PageParts parts = [] {
    PageParts built;
    std::string_view script = report_page_script();
    for (std::size_t i = 0; i < script.size(); ++i) {
      // HTML parsing turns CR LF into LF before the browser hashes the script, so the digest has
      // to be taken without these CRs.
      if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
      built.script += script[i];
    }
    const auto digest = core::sha256(built.script);
    // The hash source covers the exact text between the script tags. Since inline scripts are not
    // otherwise admitted, even one added space there would keep the script from running.
    built.policy = "default-src 'none'; script-src 'sha256-" + core::base64_encode(digest) +
                   "'; style-src 'unsafe-inline'; font-src data:; img-src data:; base-uri 'none'; form-action 'none'";
    built.icon = core::base64_encode(report_page_icon_png());
    return built;
  }();
  return parts;
}

std::string icon(std::string_view path) {
  return std::string(R"(<svg aria-hidden="true" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
                     R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><path d=")") +
         std::string(path) + R"("></path></svg>)";
}

constexpr std::string_view kDownloadPath = "M12 4v11m-5-5 5 5 5-5M5 20h14";
constexpr std::string_view kSharePath =
    "M20.5 5a2.5 2.5 0 1 1-5 0 2.5 2.5 0 1 1 5 0zM8.5 12a2.5 2.5 0 1 1-5 0 2.5 2.5 0 1 1 5 0zM20.5 19a2.5 2.5 0 1 1-5 "
    "0 2.5 2.5 0 1 1 5 0zM8.2 10.8l7.6-4.6M8.2 13.2l7.6 4.6";

struct ExportFormat {
  std::string_view name;
  std::string_view glyph;
};

constexpr ExportFormat kFormats[] = {
    {"MD", "M7 3h7l4 4v14H7zM14 3v4h4M9.5 17v-4l1.5 2 1.5-2v4M15 13v4"},
    {"PDF", "M7 3h7l4 4v14H7zM14 3v4h4M10 13h5M10 17h3"},
    {"PNG", "M7 3h7l4 4v14H7zM14 3v4h4M9.5 17l2-3 1.5 2 1-1 1.5 2"},
    {"TXT", "M7 3h7l4 4v14H7zM14 3v4h4M10 11h5M10 14h5M10 17h5"},
};

std::string export_menu(const ReportPageLabels& labels) {
  std::string menu = R"(<details class="toolbar-action" id="export"><summary id="download" aria-label=")";
  menu += labels.download;
  menu += R"(" title=")";
  menu += labels.download;
  menu += R"(">)" + icon(kDownloadPath) + R"(</summary><div class="export-options">)";
  for (const auto& format : kFormats) {
    menu += R"(<button type="button" data-format=")";
    menu += format.name;
    menu += '"';
    // Only PDF carries a hint, as it is saved through the browser's print dialog.
    if (format.name == "PDF") {
      menu += R"( title=")";
      menu += labels.print_hint;
      menu += '"';
    }
    menu += ">" + icon(format.glyph);
    menu += format.name;
    menu += "</button>";
  }
  return menu + "</div></details>";
}

std::string time_element(std::string_view id, const OffsetDateTime& time) {
  const std::string text = format_offset_date_time(time);
  std::string element = "<time";
  // An empty id leaves the attribute out, so the meeting time has none while the creation time can
  // be found as "report-created".
  if (!id.empty()) element += R"( id=")" + std::string(id) + '"';
  return element + R"( datetime=")" + text + R"(">)" + text + "</time>";
}

std::string details_template(const ReportPageContext& context, const ReportPageLabels& labels) {
  // Browsers don't render what a template element holds, so these details stay invisible where
  // they stand in the page.
  std::string details = R"(<template id="report-details" lang=")" + core::escape_html(context.ui_language) + R"(">)";
  // A meeting time that does not parse drops the whole paragraph, label included; the footer is
  // written either way.
  if (const auto meeting = parse_offset_date_time(context.meeting_time)) {
    details += R"(<p class="report-meeting-time">)";
    details += labels.meeting;
    details += time_element("", *meeting) + "</p>";
  }
  std::string created_by(labels.created_by);
  const std::string brand = R"(<a href=")" + std::string(kProductSite) + R"(">Quorvil</a>)";
  // 7 is the length of "{brand}". "Mit {brand} erstellt" keeps its word order and gets the link in
  // the middle; a label without the placeholder stays as it is.
  if (const auto at = created_by.find("{brand}"); at != std::string::npos) created_by.replace(at, 7, brand);
  details += R"(<footer class="report-footer">)" + created_by + " \u00b7 " +
             time_element("report-created", context.report_created_at) + "</footer>";
  return details + "</template>";
}

std::u32string shown_code_points(std::initializer_list<std::string_view> texts) {
  std::u32string points;
  for (auto text : texts) points += core::utf8_to_code_points(text);
  // append_font_faces searches this by bisection, so it must be sorted. Texts "ba" and "ab" give
  // "aabb" after sorting and "ab" after unique, which removes only adjacent duplicates.
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

}  // namespace

std::string build_report_page(std::string_view title, std::string_view page_language, std::string_view body,
                              const ReportPageContext& context) {
  const PageParts& parts = page_parts();
  const ReportPageLabels& labels = report_page_labels(context.ui_language);
  const std::string details = details_template(context, labels);

  std::string page;
  page.reserve(body.size() + parts.script.size() + 64 * 1024);
  page += kReportPageOpening;
  page += core::escape_html(page_language);
  page += R"("><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">)";
  page += kReportPageMarker;
  page += R"(<meta http-equiv="Content-Security-Policy" content=")" + parts.policy + R"(">)";
  page += "<title>";
  page += title;
  page += R"(</title><link rel="icon" type="image/png" href="data:image/png;base64,)" + parts.icon + R"(">)";
  page += "<style>";
  page += report_page_style();
  // The body is passed with its tags, so markup characters count as shown too; that can add a
  // slice but never lose one the body needs.
  append_font_faces(page, shown_code_points({body, details, labels.download, labels.print_hint, labels.export_error}));
  page += "</style><!-- Embedded font licenses\n" + font_licence_notice() + "-->\n";
  page += R"(</head><body><div class="toolbar">)" + export_menu(labels);
  page += kStatusOpening;
  page += R"( data-error=")";
  page += labels.export_error;
  page += R"("></p></div>)" + details;
  page += body;
  page += "<script>" + parts.script + "</script></body></html>";
  return page;
}

std::string add_share_button(std::string_view page, std::string_view report_id, std::string_view meeting_id) {
  const std::size_t status = page.find(kStatusOpening);
  // The first test makes a repeated call harmless: a page with the button comes back unchanged
  // instead of getting a second one.
  if (page.find(kShareButtonId) != std::string_view::npos || status == std::string_view::npos) {
    return std::string(page);
  }
  std::string_view language;
  if (page.starts_with(kReportPageOpening)) {
    const auto rest = page.substr(kReportPageOpening.size());
    // The language runs up to the closing quote of the lang attribute: after the opening,
    // `zh-CN"><head>` yields "zh-CN".
    if (const auto end = rest.find('"'); end != std::string_view::npos) language = rest.substr(0, end);
  }
  // Listed codes have two or five characters, such as "fr" or "pt-BR"; any other length is looked
  // up as empty and gets the English label.
  const std::string_view label =
      report_page_labels(language.size() == 2 || language.size() == 5 ? language : std::string_view()).share;
  // Unpadded base64url has no slash, plus or equals sign, so the meeting id stays one path segment
  // and needs no escaping in the attribute.
  const std::string link = "quorvil://publish-report/" + core::escape_html(report_id) + "/" +
                           core::base64url_encode_unpadded(meeting_id);
  std::string button = R"(<span class="toolbar-action"><a id="share-report" href=")" + link + R"(" aria-label=")";
  button += label;
  button += R"(">)" + icon(kSharePath) + R"(</a><span class="toolbar-hint" aria-hidden="true">)";
  button += label;
  button += "</span></span>";
  std::string out(page);
  // The position was found in `page`, and `out` is still an identical copy here, so it holds for
  // both.
  out.insert(status, button);
  return out;
}

std::string add_summary_source_meta(std::string_view page, std::string_view key) {
  std::string out(page);
  const std::size_t marker = out.find(kReportPageMarker);
  if (marker == std::string::npos) return out;
  // Inserting after the marker leaves the marker itself intact, so the page can still be
  // recognised by it.
  out.insert(marker + kReportPageMarker.size(), std::string(kSummarySourceMetaOpening) + core::escape_html(key) + R"(">)");
  return out;
}

}  // namespace quorvil::templates
