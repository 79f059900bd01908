/*
 * Splits and tests lines as views into the caller's text without copying, so that text must
 * outlive the results. White space is judged by the summary helpers, while line breaks are found
 * here.
 */
#include "workstream/markdown_lines.h"

#include "summary/passage_text.h"

namespace quorvil::workstream {

std::vector<std::string_view> markdown_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Stopping at the text's size yields no empty line after a final break: "a\r\nb\n" gives "a" and
  // "b", and an empty text gives no lines.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

std::string_view trim_end(std::string_view text) {
  const auto [first, last] = summary::trimmed_range(text, 0, text.size());
  // Leading white space stays, since the cut starts at 0; a blank text becomes empty.
  return first == last ? std::string_view() : text.substr(0, last);
}

bool is_top_heading_line(std::string_view line) {
  const auto [first, last] = summary::trimmed_range(line, 0, line.size());
  const std::string_view rest = line.substr(first);
  // The space is part of the test, so "### " does not count.
  return rest.starts_with("# ") || rest.starts_with("## ");
}

bool is_placeholder_line(std::string_view line, std::string_view placeholder) {
  return summary::trim_whitespace(line) == placeholder;
}

}  // namespace quorvil::workstream
