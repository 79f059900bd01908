// Meeting summary Markdown as a Word document. Tables are found by a GitHub-flavoured
// CommonMark parse and laid out as Word tables; everything else is read line by line (a
// heading, a bullet, a numbered item or a plain paragraph per line, blank lines and
// thematic breaks dropped), each line's inline Markdown (strong, emphasis, code, links,
// line breaks) becoming formatted runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "summary/docx_package.h"

namespace quorvil::summary {

core::Result<std::string> markdown_to_docx(std::string_view text);

// Appends the paragraphs of a stretch without tables to `body`; one empty paragraph when the
// stretch gives none.
void render_markdown_lines(std::string_view text, DocxLinks& links, std::string& body);

// One paragraph: `style` is a paragraph style id ("Heading1") or none; the links met are
// appended to `links`.
std::string render_inline_paragraph(std::optional<std::string_view> style, std::string_view text, DocxLinks& links);

}  // namespace quorvil::summary
