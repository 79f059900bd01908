// The strict reading of records shared by the readers of observation records and of the
// reader protocol: a record is an object with only its own keys (each once) or an array of its
// values in field order; a tagged record keeps its tag once, anywhere among its fields; an
// enumeration value is its word, or an object with that word as its one key and null or {}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_tree.h"

namespace quorvil::observation {

using Fields = std::vector<const core::JsonNode*>;

// The fields of a record or variant: from an object by key (each once, unknown keys refused)
// or from an array by position; `required` leading keys must be there. An array may leave
// off the last `droppable` fields.
core::Result<Fields> fields_of(const core::JsonNode& node, std::span<const core::JsonNode> array_values,
                               bool from_array, std::string_view what, std::span<const std::string_view> keys,
                               std::size_t required, std::size_t droppable = 0);

// The members other than the tag, as a node of their own, and the tag's position.
struct Tagged {
  std::size_t variant = 0;
  core::JsonNode rest;
  bool from_array = false;
};

// How a tag may name its variant: by name or by position in `names`, or by name only.
enum class TagForm { NameOrPosition, NameOnly };

// A tagged record given as an object with `tag_key` once, anywhere, or as an array whose first
// element is the tag.
core::Result<Tagged> split_tag(const core::JsonNode& node, std::string_view tag_key, std::string_view enum_name,
                               std::span<const std::string_view> names, TagForm form = TagForm::NameOrPosition);

// What an enumeration value given as {word: value} may hold as its value.
enum class UnitValue { NullOrEmpty, NullOnly };

// The position in `names` of an enumeration value.
core::Result<std::size_t> enum_word(const core::JsonNode& node, std::span<const std::string_view> names,
                                    UnitValue unit = UnitValue::NullOrEmpty);

// A record as an object or as an array of its values; any other value fails with
// "invalid type: ..., expected struct <name>".
core::Result<Fields> record_of(const core::JsonNode& node, std::string_view name,
                               std::span<const std::string_view> keys, std::size_t required);

// A non-negative integer up to `max`, named `type` ("u8", "u16", ...) in messages.
core::Result<std::uint64_t> node_unsigned(const core::JsonNode& node, std::uint64_t max, std::string_view type);
// Any JSON number, integers converted.
core::Result<double> node_f64(const core::JsonNode& node);

// Whether an optional field is missing or null.
inline bool is_absent(const core::JsonNode* node) { return !node || node->kind == core::JsonNode::Kind::Null; }

}  // namespace quorvil::observation
