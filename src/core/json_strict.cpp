#include "core/json_strict.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/json_depth.h"
#include "core/json_outside_strings.h"
#include "core/json_tree.h"
#include "core/json_tree_reader.h"

namespace quorvil::core {

namespace {

// Builds the value with the library's own builder and remembers the keys of each object still
// open, noting the first key an object is given twice. Unlike a parse callback, which looks
// over the whole enclosing container each time an object closes, each event costs only its own
// work, so an array of many objects parses in linear time.
class UniqueKeyBuilder {
 public:
  explicit UniqueKeyBuilder(Json& result) : m_builder(result) {}

  bool null() { return m_builder.null(); }
  bool boolean(bool value) { return m_builder.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return m_builder.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return m_builder.number_float(value, text);
  }
  bool string(Json::string_t& value) { return m_builder.string(value); }
  bool binary(Json::binary_t& value) { return m_builder.binary(value); }
  bool start_object(std::size_t size) {
    if (!m_depth.open()) return false;
    m_open_objects.emplace_back();
    return m_builder.start_object(size);
  }
  bool key(Json::string_t& value) {
    if (!m_open_objects.back().insert(value).second && !m_duplicate) m_duplicate = value;
    return m_builder.key(value);
  }
  bool end_object() {
    m_depth.close();
    m_open_objects.pop_back();
    return m_builder.end_object();
  }
  bool start_array(std::size_t size) { return m_depth.open() && m_builder.start_array(size); }
  bool end_array() {
    m_depth.close();
    return m_builder.end_array();
  }
  // Throws the parser's error, as the plain parser does.
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& error) {
    return m_builder.parse_error(position, last_token, error);
  }

  const std::optional<std::string>& duplicate() const { return m_duplicate; }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> m_builder;
  JsonDepthCount m_depth;
  std::vector<std::unordered_set<std::string>> m_open_objects;
  std::optional<std::string> m_duplicate;
};

}  // namespace

Result<Json> parse_json_unique_keys(std::string_view text) {
  JsonNode tree;
  if (read_json_tree_quickly(text, kJsonTreeMaxDepth, tree)) {
    if (auto value = node_to_json(tree)) return std::move(*value);
  }
  return read_json_unique_keys_completely(text);
}

Result<Json> read_json_unique_keys_completely(std::string_view text) {
  try {
    Json value;
    UniqueKeyBuilder builder(value);
    // Every fault of the text throws; the parse stops without one only at the nesting bound.
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return fail(json_too_deep_message());
    if (builder.duplicate()) return fail("duplicate key \"" + *builder.duplicate() + "\"");
    return value;
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

std::optional<std::size_t> leading_object_end(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i == text.size() || text[i] != '{') return std::nullopt;
  return json_container_end(text, i);
}

}  // namespace quorvil::core
