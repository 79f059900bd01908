#include "core/file_name_text.h"

#include <string>

#include "core/text.h"

namespace quorvil::core {

Status check_utf8_file_name(std::string_view name) {
  if (is_valid_utf8(name)) return {};
  return fail(std::string(kFileNameNotUtf8) + sanitize_utf8(name));
}

}  // namespace quorvil::core
