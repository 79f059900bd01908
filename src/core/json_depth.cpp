/*
 * Parses JSON text into a library document while counting how many arrays and objects are open.
 * The library's parser sends its events to a BoundedBuilder, which keeps the count and forwards
 * them to the library's own document builder; a container past the bound makes the handler return
 * false, and that stops the parse. Both entry points take this path: one turns a failure into an
 * error with a message, the other into a discarded value.
 */
#include "core/json_depth.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace quorvil::core {

namespace {

// The library's own builder, as its parse uses it, stopped where the nesting passes the bound:
// the text is read once and nothing deeper is built.
template <class J>
class BoundedBuilder {
 public:
  // The builder fills `result` in place as events arrive, so that document must outlive it.
  // `allow_exceptions` decides whether parse_error throws or returns false.
  BoundedBuilder(J& result, bool allow_exceptions) : m_builder(result, allow_exceptions) {}

  bool null() { return m_builder.null(); }
  bool boolean(bool value) { return m_builder.boolean(value); }
  bool number_integer(typename J::number_integer_t value) { return m_builder.number_integer(value); }
  bool number_unsigned(typename J::number_unsigned_t value) { return m_builder.number_unsigned(value); }
  bool number_float(typename J::number_float_t value, const typename J::string_t& text) {
    return m_builder.number_float(value, text);
  }
  bool string(typename J::string_t& value) { return m_builder.string(value); }
  bool binary(typename J::binary_t& value) { return m_builder.binary(value); }
  // The count comes first: with 256 containers open, open() is false and the short circuit keeps
  // the 257th from the builder.
  bool start_object(std::size_t size) { return m_depth.open() && m_builder.start_object(size); }
  bool key(typename J::string_t& value) { return m_builder.key(value); }
  bool end_object() {
    m_depth.close();
    return m_builder.end_object();
  }
  bool start_array(std::size_t size) { return m_depth.open() && m_builder.start_array(size); }
  bool end_array() {
    m_depth.close();
    return m_builder.end_array();
  }
  // Throws the parser's error when exceptions are allowed, as the library's parse does.
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& error) {
    return m_builder.parse_error(position, last_token, error);
  }
  bool is_errored() const { return m_builder.is_errored(); }

 private:
  nlohmann::detail::json_sax_dom_parser<J> m_builder;
  JsonDepthCount m_depth;
};

}  // namespace

std::string json_too_deep_message(std::size_t limit) {
  return fmt::format("recursion limit exceeded: more than {} nested arrays or objects", limit);
}

template <class J>
Result<J> parse_json_bounded(std::string_view text, JsonComments comments) {
  try {
    J value;
    BoundedBuilder<J> builder(value, true);
    // Every fault of the text throws; the parse stops without one only at the bound.
    if (!J::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true,
                      comments == JsonComments::Skipped)) {
      return fail(json_too_deep_message());
    }
    return value;
  } catch (const nlohmann::detail::exception& e) {
    // Only the library's exceptions become messages; others, such as std::bad_alloc, pass through.
    return fail(e.what());
  }
}

template <class J>
J parse_json_bounded_or_discarded(std::string_view text, JsonComments comments) {
  J value;
  BoundedBuilder<J> builder(value, false);
  const bool read = J::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true,
                                 comments == JsonComments::Skipped);
  // A stop at the bound leaves the builder without an error, so the parse's own result is tested
  // too; `value` may then hold half a document.
  if (!read || builder.is_errored()) return J(J::value_t::discarded);
  return value;
}

// The template bodies are in this source file, so another document type needs its own
// instantiations here to link.
template Result<Json> parse_json_bounded<Json>(std::string_view, JsonComments);
template Result<nlohmann::json> parse_json_bounded<nlohmann::json>(std::string_view, JsonComments);
template Json parse_json_bounded_or_discarded<Json>(std::string_view, JsonComments);
template nlohmann::json parse_json_bounded_or_discarded<nlohmann::json>(std::string_view, JsonComments);

}  // namespace quorvil::core
