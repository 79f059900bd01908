/*
 * Builds the wording of the JSON reader's errors. A found value is described by its kind and, for
 * scalars, its content; the error makers then join that description, or a name or length from the
 * caller, with what was expected. Nothing here decides whether a value is acceptable.
 */
#include "core/json_read.h"

#include <cmath>

namespace quorvil::core {

// Always with a decimal point or exponent, so that 2.0 is not mistaken for the integer 2.
std::string describe_json_float(double value) {
  // Infinities and NaN leave early: their text has no point or exponent either, and would
  // otherwise become "inf.0".
  if (!std::isfinite(value)) return fmt::format("{}", value);
  auto text = fmt::format("{}", value);
  // 2.0 formats as "2" and gets ".0" added; 1e+300 already has an exponent and stays as it is.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    // Read as unsigned, so that integers above the int64 maximum keep their value in the message.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", describe_json_float(value.get<double>()));
    case Json::value_t::string:
      // The JSON spelling escapes quotes and control characters; invalid UTF-8 is replaced
      // rather than thrown about.
      return "string " + to_lenient_json(value);
    // Containers are named by kind alone, which keeps a large document out of the message.
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "discarded value";
  }
  return "unknown value";
}

std::string expected_one_of(std::span<const std::string_view> names, std::string_view none_text) {
  switch (names.size()) {
    case 0: return std::string(none_text);
    case 1: return fmt::format("`{}`", names[0]);
    case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
      }
      return out;
    }
  }
}

Error invalid_type(const Json& found, std::string_view expected) {
  return Error{fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected), {}};
}

// Unlike invalid_type, this takes `found` already worded by the caller, such as "integer `300`".
Error invalid_value(std::string_view found, std::string_view expected) {
  return Error{fmt::format("invalid value: {}, expected {}", found, expected), {}};
}

Error missing_field(std::string_view field) { return Error{fmt::format("missing field `{}`", field), {}}; }

Error duplicate_field(std::string_view field) { return Error{fmt::format("duplicate field `{}`", field), {}}; }

Error unknown_field(std::string_view field, std::span<const std::string_view> expected) {
  // An empty list gets its own sentence here, so the empty `none_text` passed below is never used.
  if (expected.empty()) return Error{fmt::format("unknown field `{}`, there are no fields", field), {}};
  return Error{fmt::format("unknown field `{}`, expected {}", field, expected_one_of(expected, "")), {}};
}

Error unknown_variant(std::string_view value, std::span<const std::string_view> expected) {
  if (expected.empty()) return Error{fmt::format("unknown variant `{}`, there are no variants", value), {}};
  return Error{fmt::format("unknown variant `{}`, expected {}", value, expected_one_of(expected, "")), {}};
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error{fmt::format("invalid length {}, expected {}", length, expected), {}};
}

}  // namespace quorvil::core
