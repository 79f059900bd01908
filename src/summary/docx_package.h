// A Word document (WordprocessingML package) built in memory: five parts in a zip archive,
// the paragraphs and tables of its body given as XML fragments, and one relationship per
// hyperlink of the body. No images, numbering, headers, footers or document properties.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::summary {

// The destinations of the body's hyperlinks in the order they were met; the link at index i
// has the relationship id "rId{i + 2}" ("rId1" is the styles part).
using DocxLinks = std::vector<std::string>;

// Quotes, ampersands, apostrophes and angle brackets as entities; control characters other
// than the tab (U+0000-U+001F, U+007F-U+009F) and the non-characters U+FFFE and U+FFFF
// dropped; invalid UTF-8 replaced by U+FFFD, so the result is always well-formed XML text.
std::string xml_escape(std::string_view text);

// One paragraph holding `line` as a single run without formatting.
std::string plain_paragraph_xml(std::string_view line);

std::string document_rels_xml(const DocxLinks& links);

// The package bytes, or the archive writer's error.
core::Result<std::string> build_docx_package(std::string_view body, const DocxLinks& links);

}  // namespace quorvil::summary
