/*
 * Turns parsed JSON nodes into positions and field pointers, returning the first mismatch as an
 * error. A tagged record goes through split_tag, which picks the variant and copies the other
 * members into `rest`; that node and its from_array flag are in the form fields_of takes. Untagged
 * records enter by record_of, which chooses the object or array path of fields_of. The resulting
 * Fields follow the order of `keys`, with null for a field left off an array, and in the array
 * form they point into the caller's nodes, which must outlive them.
 */
#include "observation/strict_fields.h"

#include <fmt/format.h>

#include "core/json_read.h"

namespace quorvil::observation {
namespace {

using core::JsonNode;
using NodeKind = JsonNode::Kind;

// A string is matched by name only, so "1" is never read as a position. With three names the
// number 2 gives the third, while 3 fails as an invalid type.
core::Result<std::size_t> tag_value(const JsonNode& tag, std::span<const std::string_view> names, TagForm form) {
  if (tag.kind == NodeKind::String) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == tag.text) return i;
    }
    return std::unexpected(core::unknown_variant(tag.text, names));
  }
  if (form == TagForm::NameOrPosition && tag.kind == NodeKind::Unsigned && tag.unsigned_value < names.size())
    return static_cast<std::size_t>(tag.unsigned_value);
  return std::unexpected(core::invalid_node_type(tag, "variant identifier"));
}

}  // namespace

core::Result<Fields> fields_of(const JsonNode& node, std::span<const JsonNode> array_values, bool from_array,
                               std::string_view what, std::span<const std::string_view> keys, std::size_t required,
                               std::size_t droppable) {
  if (from_array) {
    // With 4 keys and 1 droppable, 3 values pass and 2 fail.
    if (array_values.size() + droppable < keys.size()) {
      return std::unexpected(
          core::invalid_length(array_values.size(), fmt::format("{} with {} element{}", what, keys.size(), keys.size() == 1 ? "" : "s")));
    }
    if (array_values.size() > keys.size())
      return std::unexpected(core::invalid_length(array_values.size(), "fewer elements in array"));
    Fields out(keys.size(), nullptr);
    for (std::size_t i = 0; i < array_values.size(); ++i) out[i] = &array_values[i];
    // Slots left off are null, so this fails only where `droppable` reaches into the required
    // keys: 4 keys, 3 required, 2 droppable and 2 values report keys[2] as missing.
    for (std::size_t i = 0; i < required && i < out.size(); ++i) {
      if (!out[i]) return std::unexpected(core::missing_field(keys[i]));
    }
    return out;
  }
  auto found = QV_TRY(core::record_members(node, what, keys, core::UnknownMembers::Denied));
  QV_TRY(core::require_members(found, keys, required));
  return found;
}

core::Result<Tagged> split_tag(const JsonNode& node, std::string_view tag_key, std::string_view enum_name,
                               std::span<const std::string_view> names, TagForm form) {
  Tagged out;
  if (node.kind == NodeKind::Array) {
    if (node.elements.empty())
      return std::unexpected(core::invalid_length(0, fmt::format("internally tagged enum {}", enum_name)));
    out.variant = QV_TRY(tag_value(node.elements.front(), names, form));
    out.rest.kind = NodeKind::Array;
    // The remaining values are copied, so `rest` does not depend on `node`, and position 0 is now
    // the first field after the tag.
    out.rest.elements.assign(node.elements.begin() + 1, node.elements.end());
    out.from_array = true;
    return out;
  }
  if (node.kind != NodeKind::Object) {
    return std::unexpected(core::invalid_node_type(node, fmt::format("internally tagged enum {}", enum_name)));
  }
  const JsonNode* tag = nullptr;
  out.rest.kind = NodeKind::Object;
  out.rest.members.reserve(node.members.size());
  for (const auto& [key, member] : node.members) {
    if (key == tag_key) {
      // A second tag fails here, before either tag's value is read. Other repeated keys are copied
      // as they stand, leaving them for the reading of `rest`.
      if (tag) return std::unexpected(core::duplicate_field(tag_key));
      tag = &member;
    } else {
      out.rest.members.emplace_back(key, member);
    }
  }
  if (!tag) return std::unexpected(core::missing_field(tag_key));
  out.variant = QV_TRY(tag_value(*tag, names, form));
  return out;
}

// The wrapped form is checked from the outside in: one key, then its value, then the word. So
// {"x": 1} fails for its value even when "x" is no known name.
core::Result<std::size_t> enum_word(const JsonNode& node, std::span<const std::string_view> names, UnitValue unit) {
  const std::string* word = nullptr;
  if (node.kind == NodeKind::String) {
    word = &node.text;
  } else if (node.kind == NodeKind::Object) {
    if (node.members.size() != 1) return std::unexpected(core::invalid_value("map", "map with a single key"));
    const auto& [key, value] = node.members.front();
    const bool empty = value.kind == NodeKind::Null || (unit == UnitValue::NullOrEmpty &&
                                                        value.kind == NodeKind::Object && value.members.empty());
    if (!empty) return std::unexpected(core::invalid_node_type(value, "unit variant"));
    word = &key;
  } else {
    return std::unexpected(core::invalid_node_type(node, "string or map"));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *word) return i;
  }
  return std::unexpected(core::unknown_variant(*word, names));
}

// No droppable fields are passed on, so an array must have exactly one value per key, optional
// ones included.
core::Result<Fields> record_of(const JsonNode& node, std::string_view name, std::span<const std::string_view> keys,
                               std::size_t required) {
  if (node.kind == NodeKind::Array) {
    return fields_of(node, node.elements, true, fmt::format("struct {}", name), keys, required);
  }
  if (node.kind == NodeKind::Object) return fields_of(node, {}, false, name, keys, required);
  return std::unexpected(core::invalid_node_type(node, fmt::format("struct {}", name)));
}

// With a `max` of 255, 256 is an invalid value, as is any Integer node; a float or a string is an
// invalid type.
core::Result<std::uint64_t> node_unsigned(const JsonNode& node, std::uint64_t max, std::string_view type) {
  if (node.kind == NodeKind::Unsigned && node.unsigned_value <= max) return node.unsigned_value;
  if (node.kind == NodeKind::Unsigned || node.kind == NodeKind::Integer) {
    return std::unexpected(core::invalid_value(core::describe_json_node(node), type));
  }
  return std::unexpected(core::invalid_node_type(node, type));
}

core::Result<double> node_f64(const JsonNode& node) {
  switch (node.kind) {
    case NodeKind::Float: return node.floating;
    // Integers above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case NodeKind::Unsigned: return static_cast<double>(node.unsigned_value);
    case NodeKind::Integer: return static_cast<double>(node.integer);
    default: return std::unexpected(core::invalid_node_type(node, "f64"));
  }
}

}  // namespace quorvil::observation
