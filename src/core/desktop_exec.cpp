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

std::optional<std::string> desktop_exec_program(std::string_view value) {
  // Undone in the reverse order of the writing: doubled percent signs, then the string
  // value's doubled backslashes, then the quoting.
  std::string unpercent;
  for (std::size_t i = 0; i < value.size(); ++i) {
    unpercent += value[i];
    if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
  }
  std::string text;
  for (std::size_t i = 0; i < unpercent.size(); ++i) {
    if (unpercent[i] == '\\' && i + 1 < unpercent.size() && unpercent[i + 1] == '\\') ++i;
    text += unpercent[i];
  }
  if (!text.starts_with('"')) return text.substr(0, text.find(' '));
  std::string program;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      program += text[++i];
    } else if (text[i] == '"') {
      return program;
    } else {
      program += text[i];
    }
  }
  return std::nullopt;
}

}  // namespace quorvil::core
