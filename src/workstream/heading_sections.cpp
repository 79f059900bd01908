/*
 * Copies the text line by line into the result while a skip flag is off. The flag is cleared
 * before the predicate is asked, so a removed section followed directly by another heading to
 * remove loses both.
 */
#include "workstream/heading_sections.h"

#include <vector>

namespace quorvil::workstream {

std::string strip_heading_sections(std::string_view markdown, const std::function<bool(std::string_view)>& is_removed) {
  std::string kept;
  bool skipping = false;
  std::size_t at = 0;
  while (at <= markdown.size()) {
    auto end = markdown.find('\n', at);
    bool last = end == std::string_view::npos;
    auto line = markdown.substr(at, (last ? markdown.size() : end) - at);
    if (line.starts_with("# ") || line.starts_with("## ")) skipping = false;
    // The predicate sees any line met while not skipping, not only headings, so it must itself
    // reject body lines.
    if (!skipping && is_removed(line)) skipping = true;
    if (!skipping) {
      kept.append(line);
      kept.push_back('\n');
    }
    if (last) break;
    at = end + 1;
  }
  auto keep = kept.find_last_not_of(" \t\r\n\f\v");
  kept.resize(keep == std::string::npos ? 0 : keep + 1);
  kept.push_back('\n');
  return kept;
}

}  // namespace quorvil::workstream
