// A record read from a JSON text that must be one value with no key given twice.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/json_read.h"
#include "core/json_strict.h"

namespace quorvil::core {

template <class Record>
Result<Record> parse_record_strictly(std::string_view text) {
  auto json = parse_json_unique_keys(text);
  if (!json) return std::unexpected(json.error());
  return read_json<Record>(*json);
}

}  // namespace quorvil::core
