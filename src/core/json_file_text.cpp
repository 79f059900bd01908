#include "core/json_file_text.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "core/text.h"

namespace quorvil::core {
namespace {

// Walks the value in its written order; on the first text that is not UTF-8 `path` holds the
// names and indices down to it.
bool holds_text_not_utf8(const Json& value, std::vector<std::string>& path) {
  if (value.is_string()) return !is_valid_utf8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      path.push_back(name);
      if (!is_valid_utf8(name) || holds_text_not_utf8(member, path)) return true;
      path.pop_back();
    }
  } else if (value.is_array()) {
    std::size_t index = 0;
    for (const auto& element : value) {
      path.push_back(std::to_string(index++));
      if (holds_text_not_utf8(element, path)) return true;
      path.pop_back();
    }
  }
  return false;
}

// RFC 6901: "~" and "/" inside a name are written "~0" and "~1".
std::string json_pointer(const std::vector<std::string>& path) {
  std::string pointer;
  for (const auto& token : path) {
    pointer.push_back('/');
    for (char c : sanitize_utf8(token)) {
      if (c == '~') {
        pointer += "~0";
      } else if (c == '/') {
        pointer += "~1";
      } else {
        pointer.push_back(c);
      }
    }
  }
  return pointer;
}

}  // namespace

Result<std::string> to_json_file_text(const Json& value) {
  std::vector<std::string> path;
  if (!holds_text_not_utf8(value, path)) return to_pretty_json(value);
  if (path.empty()) return fail("the text is not valid UTF-8");
  return fail("the text at " + json_pointer(path) + " is not valid UTF-8");
}

}  // namespace quorvil::core
