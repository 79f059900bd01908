/*
 * Picks the font slices that a page's characters call for, writes them into its style sheet as
 * data addresses, and prepares the licence texts for an HTML comment.
 */
#include "templates/report_page_fonts.h"

#include <algorithm>

#include "core/base64.h"
#include "templates/report_page_assets.h"

namespace quorvil::templates {
namespace {

bool meets(const FontSlice& slice, std::u32string_view shown) {
  return std::any_of(slice.ranges.begin(), slice.ranges.end(), [&](const CodePointRange& range) {
    // The first shown code point not below the range decides alone. With U+0041 and U+4E2D shown,
    // the range U+0042 to U+005A finds U+4E2D, which lies past its end, so it does not match.
    const auto first = std::lower_bound(shown.begin(), shown.end(), range.first);
    return first != shown.end() && *first <= range.last;
  });
}

std::string comment_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    // Looking at the output, not the input, also splits longer runs: "---" becomes "- - -".
    if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
    out += c;
  }
  // The comment's own "-->" follows directly.
  if (!out.empty() && out.back() == '-') out += ' ';
  return out;
}

}  // namespace

void append_font_faces(std::string& style, std::u32string_view shown) {
  for (const FontSlice& slice : report_font_slices()) {
    if (!meets(slice, shown)) continue;
    style += "@font-face";
    style += slice.rule_before_source;
    style += "url(data:font/woff2;base64,";
    style += core::base64_encode(slice.woff2);
    style += ")";
    style += slice.rule_after_source;
    style += "}";
  }
}

const std::string& font_licence_notice() {
  static const std::string notice = comment_safe(report_font_licence_texts());
  return notice;
}

}  // namespace quorvil::templates
