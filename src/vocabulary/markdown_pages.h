// Converted documents cut into pages: slides at their number comments, "# Slide N" headings
// or separator comments; sheets at their "## " headings; word-processor documents at their
// "# " headings; everything else one page.
#pragma once

#include <string_view>
#include <vector>

#include "vocabulary/parsed_file.h"

namespace quorvil::vocabulary {

// The pages of a converted file with that (lower-case) extension; an empty text gives none.
std::vector<ParsedPage> split_converted_markdown(std::string_view markdown, std::string_view extension);

// A text before the first "# " heading becomes an untitled page; each heading starts a page
// titled by its text. The white space after "#" may run over line ends. Without headings one
// page with the whole trimmed text.
std::vector<ParsedPage> split_document_sections(std::string_view markdown);

}  // namespace quorvil::vocabulary
