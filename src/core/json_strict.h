// Parsing JSON for readers that must refuse a key given twice in one object (the default
// parser silently keeps one of them).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::core {

// The whole text must be one JSON value (white space around it allowed); a duplicate key
// anywhere fails with "duplicate key \"<key>\"", nesting deeper than core/json_depth.h allows
// with its message.
Result<Json> parse_json_unique_keys(std::string_view text);
// The same through the parser's own events, for every text: parse_json_unique_keys reads the
// common ones quickly and leaves the rest (and every fault's message) to this.
Result<Json> read_json_unique_keys_completely(std::string_view text);

// The length of the first JSON object in `text` after leading white space (up to and
// including its closing brace), or nullopt when the text does not begin with a complete
// object. Strings and escapes are honoured; the content is not otherwise checked.
std::optional<std::size_t> leading_object_end(std::string_view text);

}  // namespace quorvil::core
