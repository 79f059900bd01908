// The model's structured answer for a meeting's visual report: an overview and the sections
// that restructure the saved summary, with the limits that make an answer usable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/record.h"

namespace quorvil::templates {

// The one text every unreadable or out-of-limits answer is refused with.
inline constexpr std::string_view kUnreadableReportMessage =
    "The model did not return a readable structured summary. Please try again.";

// The longest answer read, in bytes, once trimmed and without its code fence.
inline constexpr std::size_t kMaxReportAnswerBytes = 120000;

// A titled bullet list: {"kind": "points", "title", "items"}.
struct Points {
  std::string title;
  std::vector<std::string> items;
  static constexpr auto fields() {
    return core::record<Points>("Points", core::field("title", &Points::title), core::field("items", &Points::items))
        .deny_unknown_fields();
  }
};

// A titled table: {"kind": "table", "title", "headers", "rows"}; every row has a cell per header.
struct Table {
  std::string title;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  static constexpr auto fields() {
    return core::record<Table>("Table", core::field("title", &Table::title), core::field("headers", &Table::headers),
                               core::field("rows", &Table::rows))
        .deny_unknown_fields();
  }
};

using Section = std::variant<Points, Table>;

// {"overview": [...], "sections": [...]}, or the two arrays as a two-element array.
struct Report {
  std::vector<std::string> overview;
  std::vector<Section> sections;
  static constexpr auto fields() {
    return core::record<Report>("Report", core::field("overview", &Report::overview),
                                core::field("sections", &Report::sections))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// Reads the model's reply: trimmed, a ```json or ``` fence around it removed when it is closed,
// at most kMaxReportAnswerBytes, then exactly one `Report` with no key given twice. Every
// failure is kUnreadableReportMessage.
core::Result<Report> parse_report_answer(std::string_view reply);

// The limits: 1 to 6 overview entries, 1 to 16 sections, titles, items and headers non-blank,
// 2 to 4 headers, 1 to 24 rows of exactly one cell per header, every text at most 700
// characters. Checked in order; the first failure is kUnreadableReportMessage.
core::Status validate_report(const Report& report);

}  // namespace quorvil::templates
