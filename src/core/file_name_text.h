// File names and paths kept as text (in JSON for the front end, in records): they must be
// UTF-8, since a name whose other bytes were replaced would name no file on disk.
#pragma once

#include <string_view>

#include "core/error.h"

namespace quorvil::core {

inline constexpr std::string_view kFileNameNotUtf8 = "File name is not UTF-8 text: ";

// A name that is not UTF-8 is refused with kFileNameNotUtf8 and the name, its other bytes
// shown as replacement characters.
Status check_utf8_file_name(std::string_view name);

}  // namespace quorvil::core
