/*
 * Finds a labelled paragraph at the head of a Markdown summary and turns it into one HTML
 * paragraph. The summary is split into trimmed lines, an optional title and participants section
 * are stepped over, and the next filled line has to open with a bold label and a colon. The lines
 * that follow are joined to it up to a blank line or a heading, then reduced to plain text and
 * escaped.
 */
#include "templates/meeting_overview.h"

#include <vector>

#include "core/code_points.h"
#include "core/html_escape.h"
#include "summary/languages.h"
#include "summary/markdown_prose.h"

namespace quorvil::templates {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";

struct Line {
  std::string text;  // trimmed
  bool blank;
};

std::vector<Line> lines_of(std::string_view text) {
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<Line> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string trimmed = core::trim_unicode_whitespace(line);
    lines.push_back({trimmed, trimmed.empty()});
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}


std::string_view trim_leading_space(std::string_view text) {
  const std::u32string points = core::utf8_to_code_points(text);
  // White space is counted in bytes, not characters, because the view is cut by bytes: an
  // ideographic space (U+3000) takes three of them.
  std::size_t bytes = 0;
  for (char32_t c : points) {
    if (!core::is_unicode_whitespace(c)) break;
    std::string encoded;
    core::append_utf8(encoded, c);
    bytes += encoded.size();
  }
  return text.substr(bytes);
}

}  // namespace

std::optional<std::string> extract_meeting_overview(std::string_view summary) {
  const std::vector<Line> all = lines_of(summary);
  // The non-blank lines, each with its index, so that the paragraph can stop at a blank one.
  std::vector<std::size_t> filled;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!all[i].blank) filled.push_back(i);
  }
  std::size_t at = 0;
  if (at < filled.size() && all[filled[at]].text.size() >= 2 && all[filled[at]].text.starts_with("# ")) ++at;
  if (at < filled.size() && summary::is_section_heading(all[filled[at]].text, summary::SectionHeading::Participants)) {
    // Steps over the heading and the one filled line below it. This may run past the end, which
    // the next check catches.
    at += 2;
  }
  if (at >= filled.size()) return std::nullopt;

  const std::string& first = all[filled[at]].text;
  if (!first.starts_with("**")) return std::nullopt;
  // The search starts behind the opening stars so that they are not taken for the closing ones. In
  // "**Topic**: x" it finds 7, and the label is the five characters from 2.
  const auto close = first.find("**", 2);
  if (close == std::string::npos) return std::nullopt;
  const std::string label = first.substr(2, close - 2);
  if (core::is_unicode_blank(label)) return std::nullopt;
  const std::string_view rest = trim_leading_space(std::string_view(first).substr(close + 2));
  const std::string_view colon = rest.starts_with(":") ? rest.substr(0, 1)
                                 : rest.starts_with(kFullWidthColon) ? kFullWidthColon
                                                                     : std::string_view();
  if (colon.empty()) return std::nullopt;

  std::string paragraph(rest);
  for (std::size_t i = filled[at] + 1; i < all.size() && !all[i].blank && !all[i].text.starts_with("#"); ++i) {
    paragraph += " " + all[i].text;
  }
  const std::string plain = summary::markdown_plain_text(paragraph, true);
  // The colon is checked again because the conversion works on the whole paragraph, colon
  // included. A label with nothing but white space after its colon gives none.
  if (!plain.starts_with(colon) || core::is_unicode_blank(plain.substr(colon.size()))) return std::nullopt;
  return "<p class=\"meeting-overview\"><strong>" + core::escape_html(label) + "</strong>" + core::escape_html(plain) +
         "</p>";
}

}  // namespace quorvil::templates
