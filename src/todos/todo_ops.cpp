/*
 * Takes a block of to-do operations out of a reply and turns its JSON into typed operations.
 * Extraction looks for the fence first and tries a bare array only when no opening fence exists; a
 * bare array must pass both the strict shape test and the parser, while fenced text is returned
 * unparsed. The parser accepts an operation as an object or as an array, and both forms are
 * reduced to one list of values in key order, from which a single function builds the operation.
 * The table of shapes drives all of these checks.
 */
#include "todos/todo_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

#include "core/code_points.h"
#include "core/json_outside_strings.h"
#include "core/json_tree.h"

namespace quorvil::todos {
namespace {

using core::JsonNode;

constexpr std::string_view kOpeningFence = "```todo_ops";
constexpr std::string_view kClosingFence = "```";

// Each op's keys in their declared order after "op", and how many of them are required.
struct OpShape {
  std::string_view op;
  std::string_view variant;
  std::array<std::string_view, 7> keys;  // "op" first
  std::size_t key_count;
  std::size_t required;  // leading keys after "op" that must be given
};
// The key order is binding: op_from_values reads values by position, so for "add" value 0 is the
// description and value 4 is "after". Changing a row means changing the matching constructor call
// there.
constexpr std::array<OpShape, 4> kShapes = {{
    {"add", "Add", {"op", "description", "group", "taskType", "priority", "after"}, 6, 2},
    {"edit", "Edit", {"op", "id", "description", "group", "taskType", "priority", "status"}, 7, 1},
    {"remove", "Remove", {"op", "id"}, 2, 1},
    {"clear_group", "ClearGroup", {"op", "group"}, 2, 1},
}};

const OpShape* shape_of(std::string_view op) {
  for (const auto& shape : kShapes) {
    if (shape.op == op) return &shape;
  }
  return nullptr;
}

// The code point of the UTF-8 sequence at `at` that is exactly `length` bytes long, or none.
std::optional<char32_t> code_point_at(std::string_view text, std::size_t at, std::size_t length) {
  // The byte at `at` is read before the bounds check, so `at` must lie inside the text. The lead
  // byte gives the expected length, and shifting 0x7F right by it leaves the mask for the lead's
  // payload bits. For E3 80 80 the length is 3, the mask 0x0F and the payload 3; two shifts by six
  // bits give U+3000, the ideographic space.
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t expected = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (expected == 0 || expected != length || at + length > text.size()) return std::nullopt;
  char32_t point = expected == 1 ? lead : lead & (0x7F >> expected);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (next & 0x3F);
  }
  return point;
}

// Unicode white space trimmed off both ends, looking at the ends only; the bytes between stay
// exactly as they are.
std::string_view trim_ends(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto lead = static_cast<unsigned char>(text[begin]);
    // A stray continuation byte falls into the last case, length 4; code_point_at then returns
    // none, which ends the trimming instead of dropping the byte.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    const auto point = code_point_at(text, begin, length);
    if (!point || !core::is_unicode_whitespace(*point)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Going backwards, the start of the last character is found by stepping over at most three
    // continuation bytes. code_point_at then requires the lead byte to announce exactly that many
    // bytes, so a broken sequence stays in the text.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto point = code_point_at(text, start, end - start);
    if (!point || !core::is_unicode_whitespace(*point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string joined_visible_text(std::string_view before, std::string_view after) {
  const std::string head(trim_ends(before));
  const std::string tail(trim_ends(after));
  // The newline is added only between two non-empty parts, so a block at either end of the reply
  // leaves no empty line behind.
  if (!head.empty() && !tail.empty()) return head + "\n" + tail;
  return head + tail;
}

// The "]" that closes the "[" at `open`, with strings and their escapes honoured.
std::optional<std::size_t> matching_bracket(std::string_view text, std::size_t open) {
  // `open` must point at a "[", which raises the depth to 1 before any "]" can lower it. For
  // [{"a":[1]}] the depth runs 1, 2, 1, 0, and the last bracket is the match.
  std::size_t depth = 0;
  return core::find_outside_json_strings(text, open, [&depth](char c) {
    if (c == '[') ++depth;
    return c == ']' && --depth == 0;
  });
}

std::optional<TodoOpsExtraction> extract_bare_array(std::string_view reply) {
  const auto op = reply.find("\"op\"");
  if (op == std::string_view::npos) return std::nullopt;
  // The nearest "[" before the first "op" key is taken, so in `See [1]:
  // [{"op":"remove","id":"task-2"}]` the scan starts at the second bracket. Only this one
  // candidate is tried.
  const auto open = reply.rfind('[', op);
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = matching_bracket(reply, open);
  if (!close) return std::nullopt;
  const auto candidate = reply.substr(open, *close - open + 1);
  // Neither test covers the other. An operation with an unknown key gets through the parser, which
  // skips such keys, but not the shape test; {"op":"remove"} without its id has a valid shape but
  // does not parse.
  if (!is_strict_todo_ops_array(candidate) || !parse_todo_ops(candidate)) return std::nullopt;
  return TodoOpsExtraction{std::string(candidate), joined_visible_text(reply.substr(0, open), reply.substr(*close + 1))};
}

core::Result<std::optional<std::string>> optional_string(const JsonNode* node) {
  // An explicit null reads the same as a key that was not given.
  if (!node || node->kind == JsonNode::Kind::Null) return std::optional<std::string>();
  auto text = QV_TRY(core::node_string(*node));
  return std::optional<std::string>(std::move(text));
}

// The values of an op's keys after "op", from the object or the array form.
using OpValues = std::vector<const JsonNode*>;

core::Result<TodoOp> op_from_values(const OpShape& shape, const OpValues& v) {
  std::vector<std::optional<std::string>> texts;
  // Every value is converted before the required ones are checked, so a value of the wrong type is
  // reported ahead of a missing field.
  for (const auto* node : v) {
    auto text = QV_TRY(optional_string(node));
    texts.push_back(std::move(text));
  }
  // After this loop the required texts hold a value, which the dereferences below rely on.
  // Position i in `v` is key i + 1 of the shape, because "op" is not among the values. For "add",
  // a group left out is reported as missing, while a null group is reported as not being a string.
  for (std::size_t i = 0; i < shape.required; ++i) {
    if (!v[i] || v[i]->kind == JsonNode::Kind::Null) {
      if (!v[i]) return core::fail(fmt::format("missing field `{}`", shape.keys[i + 1]));
      return std::unexpected(core::invalid_node_type(*v[i], "a string"));
    }
  }
  if (shape.op == "add") return TodoOpAdd{*texts[0], *texts[1], texts[2], texts[3], texts[4]};
  if (shape.op == "edit") return TodoOpEdit{*texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]};
  if (shape.op == "remove") return TodoOpRemove{*texts[0]};
  return TodoOpClearGroup{*texts[0]};
}

core::Result<const OpShape*> op_shape(const JsonNode& tag) {
  auto op = QV_TRY(core::node_string(tag));
  if (const auto* shape = shape_of(op)) return shape;
  return core::fail(fmt::format("unknown variant `{}`, expected one of `add`, `edit`, `remove`, `clear_group`", op));
}

core::Result<TodoOp> read_object_op(const JsonNode& node) {
  const JsonNode* tag = nullptr;
  // The tag is searched for by hand because the allowed keys are known only once the operation is;
  // "op" may therefore stand anywhere in the object.
  for (const auto& [key, value] : node.members) {
    if (key != "op") continue;
    if (tag) return core::fail("duplicate field `op`");
    tag = &value;
  }
  if (!tag) return core::fail("missing field `op`");
  const auto* shape = QV_TRY(op_shape(*tag));
  const std::span<const std::string_view> keys(shape->keys.data(), shape->key_count);
  auto members = QV_TRY(core::record_members(node, shape->variant, keys, core::UnknownMembers::Skipped));
  // The first member is the value of "op" itself, already used to choose the shape.
  return op_from_values(*shape, OpValues(members.begin() + 1, members.end()));
}

core::Result<TodoOp> read_array_op(const JsonNode& node) {
  if (node.elements.empty()) {
    return core::fail("invalid length 0, expected an operation name followed by its fields");
  }
  const auto* shape = QV_TRY(op_shape(node.elements.front()));
  const std::size_t fields = shape->key_count - 1;
  const std::size_t given = node.elements.size() - 1;
  // Trailing optional fields may be left out: ["add","Write tests","F1"] gives 2 fields, which
  // meets the required 2 of at most 5. The other three stay null pointers and read as not given.
  if (given < shape->required || given > fields) {
    return core::fail(fmt::format("invalid length {}, expected struct variant TodoOp::{} with {} elements", given,
                                  shape->variant, fields));
  }
  OpValues values(fields, nullptr);
  for (std::size_t i = 0; i < given; ++i) values[i] = &node.elements[i + 1];
  return op_from_values(*shape, values);
}

}  // namespace

std::optional<TodoOpsExtraction> extract_todo_ops(std::string_view reply) {
  const auto open = reply.find(kOpeningFence);
  if (open == std::string_view::npos) return extract_bare_array(reply);
  const auto body = open + kOpeningFence.size();
  const auto close = reply.find(kClosingFence, body);
  if (close == std::string_view::npos) return std::nullopt;
  // The text is not parsed here, so a closed block counts as found, also for reply_has_todo_ops,
  // even when its content is not a valid list of operations.
  return TodoOpsExtraction{std::string(trim_ends(reply.substr(body, close - body))),
                           joined_visible_text(reply.substr(0, open), reply.substr(close + kClosingFence.size()))};
}

bool reply_has_todo_ops(const std::optional<std::string>& reply) {
  return reply && extract_todo_ops(*reply).has_value();
}

core::Result<std::vector<TodoOp>> parse_todo_ops(std::string_view text) {
  auto root = QV_TRY(core::parse_json_tree(text));
  if (root.kind != JsonNode::Kind::Array) return std::unexpected(core::invalid_node_type(root, "a sequence"));
  std::vector<TodoOp> ops;
  ops.reserve(root.elements.size());
  for (const auto& element : root.elements) {
    core::Result<TodoOp> op = element.kind == JsonNode::Kind::Object  ? read_object_op(element)
                              : element.kind == JsonNode::Kind::Array ? read_array_op(element)
                                                                      : std::unexpected(core::invalid_node_type(
                                                                            element, "internally tagged enum TodoOp"));
    // One bad element fails the whole list; operations read before it are not returned.
    if (!op) return std::unexpected(op.error());
    ops.push_back(std::move(*op));
  }
  return ops;
}

bool is_strict_todo_ops_array(std::string_view candidate) {
  auto root = core::parse_json_tree(candidate);
  // An empty array is refused explicitly, since all_of over no elements would be true;
  // parse_todo_ops accepts one as an empty list.
  if (!root || root->kind != JsonNode::Kind::Array || root->elements.empty()) return false;
  return std::all_of(root->elements.begin(), root->elements.end(), [](const JsonNode& element) {
    if (element.kind != JsonNode::Kind::Object) return false;
    const auto tag = std::find_if(element.members.begin(), element.members.end(),
                                  [](const auto& member) { return member.first == "op"; });
    if (tag == element.members.end() || tag->second.kind != JsonNode::Kind::String) return false;
    const auto* shape = shape_of(tag->second.text);
    if (!shape) return false;
    const auto allowed = std::span(shape->keys.data(), shape->key_count);
    // Only key names are compared here; required fields and value types are left to
    // parse_todo_ops.
    return std::all_of(element.members.begin(), element.members.end(), [&allowed](const auto& member) {
      return std::find(allowed.begin(), allowed.end(), member.first) != allowed.end();
    });
  });
}

}  // namespace quorvil::todos
