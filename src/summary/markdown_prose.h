// Whether reference tags of summary Markdown stand in plain prose: not in code, a link, an
// image or a text that holds raw HTML. Parsed as CommonMark with the table, footnote,
// strikethrough and task-list extensions and no others.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvil::summary {

// `ranges` are the byte ranges [start, end) of the tags in `text`, in text order, each at
// least 16 bytes long. True when the text holds no HTML and every tag lies inside the text of
// one paragraph, heading, list item, table cell, quote or footnote, outside code, links and
// images.
// The text a reader sees: the text and code of the parsed Markdown with escapes and character
// references resolved, one space for each line break, markup and raw HTML dropped (inline HTML
// kept as it is written when `keep_inline_html`).
std::string markdown_plain_text(std::string_view text, bool keep_inline_html = false);

// The source lines of the body rows (not the header rows) of every table in the text, in
// order, as the text writes them.
std::vector<std::string_view> markdown_table_body_rows(std::string_view text);

bool references_in_plain_prose(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& ranges);

}  // namespace quorvil::summary
