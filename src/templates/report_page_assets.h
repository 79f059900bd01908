// What the visual report page embeds, compiled into the executable: its script, its icon and
// 105 WOFF2 font slices in a fixed order (Plus Jakarta Sans Variable, then Noto Sans SC
// Variable), each with the text of its "@font-face" rule around the source and its ranges.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvil::templates {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

struct FontSlice {
  // From just after "@font-face" up to the source's "url(", and from after its ")" up to "}".
  std::string_view rule_before_source;
  std::string_view rule_after_source;
  std::span<const CodePointRange> ranges;
  std::span<const std::uint8_t> woff2;
};

std::span<const FontSlice> report_font_slices();
// The two families' licence files as they stand, one after the other.
std::string_view report_font_licence_texts();
// The script as written (src/templates/report_page_script.js); pages embed it with LF lines.
std::string_view report_page_script();
// The page's 32 x 32 icon.
std::span<const std::uint8_t> report_page_icon_png();

}  // namespace quorvil::templates
