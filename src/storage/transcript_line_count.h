// Counting a transcript file's lines without building them: one pass over the text that
// checks everything parse_transcript_lines checks (JSON syntax, no key given twice, the types
// and required fields of every line) and gives the same answer.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvil::sessions {

// The number of lines parse_transcript_lines(text) gives, 0 where it fails. `text` is valid
// UTF-8 (as read_utf8_file returns it). Builds no records and allocates nothing; only a file
// of a shape no writer of this program produces (a key written with escapes, an object of
// more than 32 keys, values nested more than 32 deep, a number of 128 characters or more
// that needs reading as a double) is handed to the full parser.
std::size_t count_valid_transcript_lines(std::string_view text);

}  // namespace quorvil::sessions
