// The two readers behind parse_json_tree. The quick one reads the texts every writer of this
// program produces, straight over the bytes; whatever it does not read (any fault, and the
// rare forms it leaves out) goes to the complete one, which decides and words the message.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/error.h"
#include "core/json_node.h"

namespace quorvil::core {

// True with the tree in `out` when `text` is one JSON value nested at most `max_depth` deep;
// false when it is not or uses a form left to the complete reader (a NUL byte, a number too
// large for a double or so small that it reads as zero). A true answer gives the tree the
// complete reader gives.
bool read_json_tree_quickly(std::string_view text, std::size_t max_depth, JsonNode& out);

// The same, but a string value written in more than `longest_text` bytes is checked as any
// other and left empty in the tree: for readers of names and states in records that also
// carry whole files.
bool skim_json_tree_quickly(std::string_view text, std::size_t max_depth, std::size_t longest_text, JsonNode& out);

// Reads every text, with the parser's own messages ("... syntax error while parsing value ...",
// "recursion limit exceeded: ...").
Result<JsonNode> read_json_tree_completely(std::string_view text, std::size_t max_depth);

}  // namespace quorvil::core
