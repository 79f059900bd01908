// Reading the code points of UTF-8 text one by one, for scans that need no copy of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text.h"

namespace quorvil::core {

// Calls `visit` with each code point of UTF-8 text in order, an invalid sequence as U+FFFD.
template <typename Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
  std::string sanitized;
  if (!is_valid_utf8(text)) text = sanitized = sanitize_utf8(text);
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    visit(c);
    i += extra + 1;
  }
}

}  // namespace quorvil::core
