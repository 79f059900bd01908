/*
 * Turns JSON text into a tree of JsonNode, and that tree into library documents, typed values or
 * error messages. A quick reader gets the text first; what it refuses, and text whose places are
 * wanted, goes through the library's parser events, from which TreeBuilder grows the tree while
 * TokenCursor walks the same text for lines and columns. TreeBuilder keeps members in text order,
 * repeated keys included, so refusing a repeated key falls to the later steps, node_to_json and
 * record_members. The two functions that may discard go back to the text when the tree route
 * fails.
 */
#include "core/json_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>
#include <unordered_set>

#include "core/json_depth.h"
#include "core/json_read.h"
#include "core/json_tree_reader.h"

namespace quorvil::core {
namespace {

// Follows the parser's events through the text token by token: every event stands for the
// next token, found after white space, commas and colons, so the cursor knows where each
// value begins without the parser telling it. Off when made without a text.
class TokenCursor {
 public:
  // An absent text becomes an empty view, so m_on is what tells "no places wanted" from a text
  // that is really empty.
  TokenCursor(std::optional<std::string_view> text) : m_on(text.has_value()), m_text(text.value_or("")) {}
  explicit operator bool() const { return m_on; }

  // Gives `node` the place of the next token and moves past that token.
  void mark(JsonNode& node) {
    if (!m_on) return;
    skip_separators();
    node.line = m_line;
    // Columns count bytes from 1, not characters. In a text whose second line is `  "a": 1`, the
    // value 1 lies eight bytes after m_line_start less one, so it gets column 8.
    node.column = static_cast<std::uint32_t>(m_at - m_line_start + 1);
    pass_token();
  }
  void pass_token() {
    skip_separators();
    // Tested with >= because the two-byte step over an escape below can carry m_at beyond the end,
    // not just onto it.
    if (m_at >= m_text.size()) return;
    const char c = m_text[m_at];
    if (c == '"') {
      ++m_at;
      while (m_at < m_text.size() && m_text[m_at] != '"') m_at += m_text[m_at] == '\\' ? 2 : 1;
      ++m_at;
    } else if (c == '{' || c == '}' || c == '[' || c == ']') {
      ++m_at;
    } else {
      while (m_at < m_text.size() && is_scalar_byte(m_text[m_at])) ++m_at;
    }
  }

 private:
  static bool is_scalar_byte(char c) {
    // Covers the bytes of numbers and of true, false and null; the capital E is needed for
    // exponents such as 1E5. A comma, bracket or white space ends the run.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' || c == 'E';
  }
  void skip_separators() {
    while (m_at < m_text.size()) {
      const char c = m_text[m_at];
      // Only a line feed starts a line, so CR LF counts once. Lines need no counting inside
      // strings, since JSON does not allow a raw line feed there.
      if (c == '\n') {
        ++m_line;
        m_line_start = ++m_at;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == ',' || c == ':') {
        ++m_at;
      } else {
        return;
      }
    }
  }

  bool m_on;
  std::string_view m_text;
  std::size_t m_at = 0;
  // Offset of the first byte of the current line, from which mark works out the column.
  std::size_t m_line_start = 0;
  std::uint32_t m_line = 1;
};

// Builds the tree from the parser's events; the parser itself does not recurse, and the
// depth bound keeps every later walk of the tree shallow.
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit TreeBuilder(std::size_t max_depth, std::optional<std::string_view> positions_of = std::nullopt)
      : m_max_depth(max_depth), m_positions(positions_of) {}

  bool null() override { return put(JsonNode{}); }
  bool boolean(bool value) override {
    JsonNode node{.kind = JsonNode::Kind::Boolean};
    node.boolean = value;
    return put(std::move(node));
  }
  // The library reports a whole number here when it is written with a minus sign and through
  // number_unsigned otherwise; one too large for 64 bits arrives as a float. The readers below
  // rely on this split to tell negative numbers apart.
  bool number_integer(number_integer_t value) override {
    JsonNode node{.kind = JsonNode::Kind::Integer};
    node.integer = value;
    return put(std::move(node));
  }
  bool number_unsigned(number_unsigned_t value) override {
    JsonNode node{.kind = JsonNode::Kind::Unsigned};
    node.unsigned_value = value;
    return put(std::move(node));
  }
  bool number_float(number_float_t value, const string_t&) override {
    JsonNode node{.kind = JsonNode::Kind::Float};
    node.floating = value;
    return put(std::move(node));
  }
  // The parser hands over its own string buffer by mutable reference, so the text can be moved out
  // instead of copied.
  bool string(string_t& value) override {
    JsonNode node{.kind = JsonNode::Kind::String};
    node.text = std::move(value);
    return put(std::move(node));
  }
  // JSON text has no binary values; the override is there because the interface demands it.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(JsonNode::Kind::Object); }
  // The name waits in m_key until place attaches the value. In `{"a":{"b":1}}` the inner object is
  // placed under "a" at its opening brace, before "b" overwrites m_key.
  bool key(string_t& value) override {
    m_key = std::move(value);
    if (m_positions) m_positions.pass_token();
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonNode::Kind::Array); }
  bool end_array() override { return close(); }
  // Returning false stops the parser, and sax_parse then gives false; the message is kept for
  // parse_tree to report.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    m_error = e.what();
    return false;
  }

  std::optional<std::string> error() const { return m_error; }
  // Moves the root out, so it is meant to be called once, after a successful parse.
  JsonNode take() { return std::move(m_root); }

 private:
  bool open(JsonNode::Kind kind) {
    // m_open holds one entry for each container still open. With a bound of 2, `[[` is accepted
    // and a third `[` finds two entries and fails; scalars do not count.
    if (m_open.size() >= m_max_depth) {
      m_error = json_too_deep_message(m_max_depth);
      return false;
    }
    JsonNode node{.kind = kind};
    // The place must be set before the node is moved into its parent, and the opening bracket is
    // passed in the same step.
    m_positions.mark(node);
    JsonNode* placed = place(std::move(node));
    m_open.push_back(placed);
    return true;
  }
  bool close() {
    m_open.pop_back();
    // The closing bracket is a token too; leaving it unread would put every later node at the
    // wrong place.
    if (m_positions) m_positions.pass_token();
    return true;
  }
  bool put(JsonNode node) {
    m_positions.mark(node);
    place(std::move(node));
    return true;
  }
  // The parent's vectors only grow at their end, and only the innermost open node grows, so
  // the pointers kept for the open nodes stay valid.
  JsonNode* place(JsonNode node) {
    // With no container open the value is the document itself.
    if (m_open.empty()) {
      m_root = std::move(node);
      return &m_root;
    }
    JsonNode& parent = *m_open.back();
    if (parent.kind == JsonNode::Kind::Array) {
      parent.elements.push_back(std::move(node));
      return &parent.elements.back();
    }
    parent.members.emplace_back(std::move(m_key), std::move(node));
    return &parent.members.back().second;
  }

  std::size_t m_max_depth;
  TokenCursor m_positions;
  JsonNode m_root;
  // Path from the root to the innermost open container. The pointers lead into m_root, so the
  // builder must stay where it is while parsing.
  std::vector<JsonNode*> m_open;
  std::string m_key;
  std::optional<std::string> m_error;
};


bool is_integer_node(const JsonNode& node) {
  return node.kind == JsonNode::Kind::Integer || node.kind == JsonNode::Kind::Unsigned;
}

// The first key of the object's members given a second time, if any: small objects compare
// names, large ones keep a set.
const std::string* repeated_member_key(const JsonNode& node) {
  const auto& members = node.members;
  // Comparing pairs takes at most 120 comparisons for 16 members and allocates nothing. Both
  // branches return the address of the later occurrence: for keys a, b, a it is the third member's
  // key, and fill_json depends on that address.
  if (members.size() <= 16) {
    for (std::size_t i = 1; i < members.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (members[j].first == members[i].first) return &members[i].first;
      }
    }
    return nullptr;
  }
  // The views point into the members' own names, which stay untouched while the set exists.
  std::unordered_set<std::string_view> seen;
  seen.reserve(members.size());
  for (const auto& member : members) {
    if (!seen.insert(member.first).second) return &member.first;
  }
  return nullptr;
}

// Builds the document in place: the members go straight to the end of the object's list,
// their names known to be distinct. A tree handed over (`Node` a JsonNode) gives its texts
// up instead of being copied: the strings of an agent's event or history are whole files.
template <class Node>
Status fill_json(Node&& node, Json& out) {
  // An rvalue tree makes Node a plain JsonNode and its contents are moved; a const tree is copied.
  // A non-const lvalue would be emptied as well, so pass const to keep the tree.
  constexpr bool kTakes = !std::is_const_v<std::remove_reference_t<Node>>;
  auto take = [](auto& value) -> decltype(auto) {
    if constexpr (kTakes) {
      return std::move(value);
    } else {
      return static_cast<const std::remove_reference_t<decltype(value)>&>(value);
    }
  };
  switch (node.kind) {
    case JsonNode::Kind::Null: out = nullptr; return ok();
    case JsonNode::Kind::Boolean: out = node.boolean; return ok();
    case JsonNode::Kind::Integer: out = node.integer; return ok();
    case JsonNode::Kind::Unsigned: out = node.unsigned_value; return ok();
    case JsonNode::Kind::Float: out = node.floating; return ok();
    case JsonNode::Kind::String: out = take(node.text); return ok();
    case JsonNode::Kind::Array: {
      out = Json::array();
      auto& array = out.get_ref<Json::array_t&>();
      array.reserve(node.elements.size());
      // Each element is filled in its final slot. The reference from emplace_back holds during the
      // recursion, because nothing is added to this array until the call returns.
      for (auto& element : node.elements) QV_TRY(fill_json(take(element), array.emplace_back()));
      return ok();
    }
    case JsonNode::Kind::Object: {
      out = Json::object();
      // A repeated key fails where the member walk reaches it: after the values before it.
      const std::string* repeated = repeated_member_key(node);
      // The underlying container is used because its emplace_back appends without searching for
      // the key, where the object's own insertion compares with every earlier member. Uniqueness
      // therefore rests on the repeated-key check alone.
      auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
      members.reserve(node.members.size());
      for (auto& [key, member] : node.members) {
        // Compares addresses, not names, so the first occurrence passes and the second fails. In
        // `{"a":{"b":1,"b":2},"a":3}` the inner "b" is reported, as its value is filled before the
        // second "a" is reached.
        if (repeated && &key == repeated) return std::unexpected(duplicate_field(key));
        QV_TRY(fill_json(take(member), members.emplace_back(take(key), Json()).second));
      }
      return ok();
    }
  }
  return ok();
}

// Faults arrive in two ways: a library exception, or a false result whose message the builder has
// kept. Both become a failed Result.
Result<JsonNode> parse_tree(std::string_view text, std::size_t max_depth, bool positions) {
  TreeBuilder builder(max_depth, positions ? std::optional(text) : std::nullopt);
  bool done = false;
  try {
    done = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  if (!done) return fail(builder.error().value_or("invalid JSON"));
  return builder.take();
}

}  // namespace

Result<JsonNode> read_json_tree_completely(std::string_view text, std::size_t max_depth) {
  return parse_tree(text, max_depth, false);
}

Result<JsonNode> parse_json_tree(std::string_view text, std::size_t max_depth) {
  JsonNode tree;
  // A refusal by the quick reader is not yet an error: the event parser starts again from the
  // beginning and either accepts the text or supplies the message.
  if (read_json_tree_quickly(text, max_depth, tree)) return tree;
  return read_json_tree_completely(text, max_depth);
}

// The quick reader keeps no places: a tree with them is always read by the event parser.
Result<JsonNode> parse_json_tree_with_positions(std::string_view text, std::size_t max_depth) {
  return parse_tree(text, max_depth, true);
}

// Takes the error by value and returns it, so it can wrap an error right where it is returned;
// without a known place the message is unchanged.
Error error_at(const JsonNode& node, Error error) {
  if (node.line != 0) error.message += fmt::format(" at line {} column {}", node.line, node.column);
  return error;
}

// Signed and unsigned numbers are both worded as "integer", so messages do not show which way a
// number is stored.
std::string describe_json_node(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Null: return "null";
    case JsonNode::Kind::Boolean: return fmt::format("boolean `{}`", node.boolean);
    case JsonNode::Kind::Integer: return fmt::format("integer `{}`", node.integer);
    case JsonNode::Kind::Unsigned: return fmt::format("integer `{}`", node.unsigned_value);
    case JsonNode::Kind::Float: return fmt::format("floating point `{}`", describe_json_float(node.floating));
    case JsonNode::Kind::String: return "string " + to_lenient_json(Json(node.text));
    case JsonNode::Kind::Array: return "sequence";
    case JsonNode::Kind::Object: return "map";
  }
  return "unknown value";
}

Error invalid_node_type(const JsonNode& found, std::string_view expected) {
  return Error{fmt::format("invalid type: {}, expected {}", describe_json_node(found), expected), {}};
}

// Kinds must agree, so 1 and 1.0 differ. Array order counts, while object members are looked up by
// name and may come in any order.
bool json_node_equals(const JsonNode& node, const Json& value) {
  switch (node.kind) {
    case JsonNode::Kind::Null: return value.is_null();
    case JsonNode::Kind::Boolean: return value.is_boolean() && value.get<bool>() == node.boolean;
    case JsonNode::Kind::Integer: return value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() == node.integer;
    case JsonNode::Kind::Unsigned:
      if (value.is_number_unsigned()) return value.get<std::uint64_t>() == node.unsigned_value;
      // A Json made from a signed integer in code may hold 5 as signed while the tree holds it as
      // unsigned; these count as equal. The sign is tested first because -1 would convert to the
      // largest 64-bit value.
      return value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
             static_cast<std::uint64_t>(value.get<std::int64_t>()) == node.unsigned_value;
    case JsonNode::Kind::Float: return value.is_number_float() && value.get<double>() == node.floating;
    case JsonNode::Kind::String: return value.is_string() && value.get_ref<const std::string&>() == node.text;
    case JsonNode::Kind::Array: {
      if (!value.is_array() || value.size() != node.elements.size()) return false;
      for (std::size_t i = 0; i < node.elements.size(); ++i) {
        if (!json_node_equals(node.elements[i], value[i])) return false;
      }
      return true;
    }
    case JsonNode::Kind::Object: {
      if (!value.is_object() || value.size() != node.members.size()) return false;
      for (const auto& [key, member] : node.members) {
        auto found = value.find(key);
        if (found == value.end() || !json_node_equals(member, *found)) return false;
      }
      // Equal sizes and every member found: a key given twice in the text would have to be
      // matched by a member missing from it, so the texts' key sets are the same.
      std::size_t distinct = 0;
      // Counts the keys of value that the node has. Members a, a against a value with keys a and b
      // pass the size test and both lookups, but only one key is counted, so the result is false.
      for (auto it = value.begin(); it != value.end(); ++it) {
        for (const auto& [key, member] : node.members) {
          if (key == it.key()) {
            ++distinct;
            break;
          }
        }
      }
      return distinct == value.size();
    }
  }
  return false;
}

// Looks at every nesting level, testing an object's own keys before going into its values.
bool has_repeated_key(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::Array) {
    return std::ranges::any_of(node.elements, [](const JsonNode& element) { return has_repeated_key(element); });
  }
  if (node.kind != JsonNode::Kind::Object) return false;
  if (repeated_member_key(node)) return true;
  return std::ranges::any_of(node.members, [](const auto& member) { return has_repeated_key(member.second); });
}

Result<Json> node_to_json(const JsonNode& node) {
  Json out;
  QV_TRY(fill_json(node, out));
  return out;
}

// Moves texts and keys out of the tree, which must not be read afterwards, even when a repeated
// key makes the call fail partway.
Result<Json> node_to_json(JsonNode&& node) {
  Json out;
  QV_TRY(fill_json(std::move(node), out));
  return out;
}

Json parse_json_or_discarded(std::string_view text) {
  if (auto tree = parse_json_tree(text)) {
    // On a key given twice the tree is left part taken: the text is read again below.
    if (auto document = node_to_json(std::move(*tree))) return std::move(*document);
  }
  return parse_json_bounded_or_discarded<Json>(text);
}

Json skim_json_or_discarded(std::string_view text, std::size_t longest_text) {
  JsonNode tree;
  // The length limit applies only to this quick route; the fallback below is given the whole text
  // without it.
  if (skim_json_tree_quickly(text, kJsonTreeMaxDepth, longest_text, tree)) {
    if (auto document = node_to_json(std::move(tree))) return std::move(*document);
  }
  // The quick reader refuses a skimmed text exactly when it refuses the whole one, and a key
  // given twice is given twice either way: the default parser decides.
  return parse_json_bounded_or_discarded<Json>(text);
}

Result<std::vector<const JsonNode*>> record_members(const JsonNode& node, std::string_view record_name,
                                                    std::span<const std::string_view> keys, UnknownMembers unknown) {
  if (node.kind != JsonNode::Kind::Object) return std::unexpected(invalid_node_type(node, fmt::format("struct {}", record_name)));
  // The result runs parallel to keys, with null for an absent member: keys id, name and the text
  // `{"name":"x"}` give null, then the node of "x". The pointers lead into the given node, which
  // must outlive them.
  std::vector<const JsonNode*> found(keys.size(), nullptr);
  for (const auto& [key, member] : node.members) {
    bool known = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (key != keys[i]) continue;
      // Only listed keys are checked for repeats; an unlisted key may come twice unless unknown
      // members are denied.
      if (found[i]) return std::unexpected(duplicate_field(keys[i]));
      found[i] = &member;
      known = true;
    }
    if (!known && unknown == UnknownMembers::Denied) return std::unexpected(unknown_field(key, keys));
  }
  return found;
}

// The required keys must be the first ones in keys, and found must come from record_members with
// the same list. The first one missing in key order is reported, whatever the order of the text.
Status require_members(std::span<const JsonNode* const> found, std::span<const std::string_view> keys,
                       std::size_t required) {
  for (std::size_t i = 0; i < required; ++i) {
    if (!found[i]) return std::unexpected(missing_field(keys[i]));
  }
  return ok();
}

Result<std::string> node_string(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::String) return std::unexpected(invalid_node_type(node, "a string"));
  return node.text;
}

Result<bool> node_bool(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Boolean) return std::unexpected(invalid_node_type(node, "a boolean"));
  return node.boolean;
}

Result<std::uint64_t> node_u64(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::Unsigned) return node.unsigned_value;
  // A negative number is the right type with a value out of range, so it gets "invalid value"; 1.5
  // or a string falls through to "invalid type".
  if (node.kind == JsonNode::Kind::Integer) {
    return std::unexpected(invalid_value(fmt::format("integer `{}`", node.integer), "u64"));
  }
  return std::unexpected(invalid_node_type(node, "u64"));
}

Result<std::uint32_t> node_u32(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::Unsigned && node.unsigned_value <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(node.unsigned_value);
  }
  // Catches negative numbers and those above the range: 4294967295 is returned above, while
  // 4294967296 ends here as an invalid value.
  if (is_integer_node(node)) {
    return std::unexpected(invalid_value(describe_json_node(node), "u32"));
  }
  return std::unexpected(invalid_node_type(node, "u32"));
}

// The span looks into the node's own elements, so it holds only while the node lives and its list
// is unchanged.
Result<std::span<const JsonNode>> node_array(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Array) return std::unexpected(invalid_node_type(node, "a sequence"));
  return std::span<const JsonNode>(node.elements);
}

Result<std::vector<std::string>> node_strings(const JsonNode& node) {
  auto elements = QV_TRY(node_array(node));
  std::vector<std::string> out;
  out.reserve(elements.size());
  // The first element that is not a string fails the whole call, and the strings gathered so far
  // are dropped.
  for (const auto& element : elements) out.push_back(QV_TRY(node_string(element)));
  return out;
}

}  // namespace quorvil::core
