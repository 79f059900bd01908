// JSON values exactly as a text wrote them, for readers with strict rules of their own: an
// object keeps every member in order, a key given twice included; an integer stays apart
// from a number written with a fraction or exponent (5 is not 5.0); nesting is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_node.h"

namespace quorvil::core {

inline constexpr std::size_t kJsonTreeMaxDepth = 128;

// One JSON value with nothing but space, tab, line feed or carriage return around it; arrays
// and objects nested deeper than `max_depth` are refused. Syntax errors name line and column.
Result<JsonNode> parse_json_tree(std::string_view text, std::size_t max_depth = kJsonTreeMaxDepth);
// The same, with every value's line and column kept, for readers whose messages point at the
// value at fault.
Result<JsonNode> parse_json_tree_with_positions(std::string_view text, std::size_t max_depth = kJsonTreeMaxDepth);

// `error` with " at line L column C" of `node` appended (nothing when it has no position).
Error error_at(const JsonNode& node, Error error);

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"abc\"",
// "sequence", "map": how messages name a found value.
std::string describe_json_node(const JsonNode& node);
Error invalid_node_type(const JsonNode& found, std::string_view expected);

// True when `node` is what `value` writes: objects with the same member names (each once) and
// equal values in any order, arrays element by element, integers equal only to integers and
// fractional numbers only to fractional numbers of the same value.
bool json_node_equals(const JsonNode& node, const Json& value);

// Whether some object of the tree, at any depth, gives one key twice.
bool has_repeated_key(const JsonNode& node);

// The same value as a document; a key given twice in one object fails with
// "duplicate field `k`".
Result<Json> node_to_json(const JsonNode& node);
// The same, taking the tree's texts instead of copying them; the tree is left unspecified.
Result<Json> node_to_json(JsonNode&& node);

// The document the default parser reads from `text` (a discarded value when it is no JSON or
// nests deeper than core/json_depth.h allows), read through the tree where it can: several
// times quicker over long strings (a file's whole content in an agent's event or history).
// What the tree leaves (a key given twice, deeper nesting, a fault) is read by the default
// parser as before.
Json parse_json_or_discarded(std::string_view text);
// The same, with every string value written in more than `longest_text` bytes read as an
// empty string, for readers that look only at a record's names, ids and states. A text the
// tree leaves to the default parser is read whole.
Json skim_json_or_discarded(std::string_view text, std::size_t longest_text);

// What record_members does with a key that is not one of the record's.
enum class UnknownMembers { Denied, Skipped };

// The members of an object by the keys of a record: one pointer per key (null when absent).
// A key of the record given twice fails with "duplicate field `k`"; any other key fails with
// "unknown field ..." when Denied, else is skipped. Missing keys are the caller's
// (`require_members`).
Result<std::vector<const JsonNode*>> record_members(const JsonNode& node, std::string_view record_name,
                                                    std::span<const std::string_view> keys, UnknownMembers unknown);

// Fails with "missing field `k`" for the first of the first `required` keys whose member
// `record_members` did not find.
Status require_members(std::span<const JsonNode* const> found, std::span<const std::string_view> keys,
                       std::size_t required);

Result<std::string> node_string(const JsonNode& node);
Result<bool> node_bool(const JsonNode& node);
// Integers without fraction or exponent that fit the type.
Result<std::uint64_t> node_u64(const JsonNode& node);
Result<std::uint32_t> node_u32(const JsonNode& node);
Result<std::vector<std::string>> node_strings(const JsonNode& node);
// The elements of an array, or "invalid type: ..., expected a sequence".
Result<std::span<const JsonNode>> node_array(const JsonNode& node);

}  // namespace quorvil::core
