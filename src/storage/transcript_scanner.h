// One pass over a transcript file that checks everything the JSON tree reader checks (JSON
// syntax, no key given twice, the types and required fields of every line) and gives the
// same answer: the number of lines, or the lines themselves, without building the tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "storage/transcript_record.h"

namespace quorvil::storage {

// The number of lines parse_transcript_lines(text) gives, 0 where it fails, for valid UTF-8
// `text`; nullopt where the full parser must give the answer. Builds no records and allocates
// nothing; only a file of a shape no writer of this program produces (a key written with
// escapes, an object of more than 32 keys, values nested more than 32 deep, a number of 128
// characters or more that needs reading as a double) is left to the full parser.
std::optional<std::size_t> scan_transcript_line_count(std::string_view text);

// The lines the tree reader gives for valid UTF-8 `text`, or nullopt where it refuses the
// text or the text is of one of the shapes above (the tree reader then gives the answer and
// the error's text).
std::optional<std::vector<TranscriptLine>> scan_transcript_lines(std::string_view text);

}  // namespace quorvil::storage
