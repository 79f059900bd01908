// The text a record's JSON file is written with: the program's indented form (core/json.h),
// refused as a whole when a text in the value (a string or a member's name) is not UTF-8,
// since the file would not be JSON. The writers of records that keep their texts as given
// all go through it, so such text is an error value wherever it turns up.
#pragma once

#include <string>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::core {

// The indented text, or "the text at /0/description is not valid UTF-8": the first such text
// named by its JSON pointer (a name that is not UTF-8 shown with replacement characters).
Result<std::string> to_json_file_text(const Json& value);

}  // namespace quorvil::core
