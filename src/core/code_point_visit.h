// Reading the code points of UTF-8 text one by one, for scans that need no copy of them.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/utf8_decode.h"

namespace quorvil::core {

// Calls `visit` with each code point of UTF-8 text in order, an invalid sequence as U+FFFD
// (one for each byte that starts no valid sequence).
template <typename Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
  for (std::size_t pos = 0; pos < text.size();) visit(decode_utf8(text, pos).value_or(kReplacementCharacter));
}

}  // namespace quorvil::core
