// Finding the JSON a model wrote inside free text: the first fenced block, the first balanced
// object and the first balanced array. Each scans the text once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil::workstream {

// The content of the text's first fenced block ("```" line to the next "```" line) when its
// opening line is exactly "```" or "```json" (any letter case), trimmed; only the first block
// is looked at, and an unclosed one gives none.
std::optional<std::string> first_fenced_json_block(std::string_view text);

// From the first "{" outside a JSON string to the "}" that closes it, inclusive; braces inside
// strings (with their backslash escapes) do not count. None when it never closes.
std::optional<std::string> first_json_object(std::string_view text);

// The same with "[" and "]".
std::optional<std::string> first_json_array(std::string_view text);

// Those two with the byte offset at which they start.
struct JsonCandidate {
  std::size_t offset = 0;
  std::string text;
};
std::optional<JsonCandidate> find_first_json_object(std::string_view text);
std::optional<JsonCandidate> find_first_json_array(std::string_view text);

}  // namespace quorvil::workstream
