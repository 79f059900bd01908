#include "core/ids.h"

#include <uuid/uuid.h>

namespace quorvil::core {

std::string new_uuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

std::optional<std::string> canonical_uuid(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string copy(text);
  uuid_t id;
  if (uuid_parse(copy.c_str(), id) != 0) return std::nullopt;
  char out[37];
  uuid_unparse_lower(id, out);
  return std::string(out);
}

}  // namespace quorvil::core
