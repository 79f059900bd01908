#include "core/json_numbers.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace quorvil::core {

void append_json_number(std::string& out, std::uint64_t value) {
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void append_json_number(std::string& out, std::int64_t value) {
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The library's own shortest form (its writer's buffer is as long): a standard to_chars
  // would drop the ".0" of a whole number and choose other exponent forms.
  char buffer[64];
  out.append(buffer, nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value));
}

}  // namespace quorvil::core
