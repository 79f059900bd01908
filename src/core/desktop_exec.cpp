#include "core/desktop_exec.h"

namespace quorvil::core {

std::string desktop_exec_argument(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The value is itself a string value: its backslashes are doubled once more.
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  // A percent sign would be read as a field code.
  std::string out;
  for (char c : escaped) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace quorvil::core
