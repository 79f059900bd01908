// The program's JSON document: objects keep their fields in the order they were set, so a
// file or a message is written in its declared order.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace quorvil::core {

using Json = nlohmann::ordered_json;

}  // namespace quorvil::core
