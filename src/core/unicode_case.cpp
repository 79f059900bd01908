#include "core/unicode_case.h"

#include <unicode/ustring.h>

#include "core/text.h"

namespace quorvil::core {

std::string to_lower_unicode(std::string_view text) {
  std::u16string source = utf8_to_utf16(text);
  std::u16string lowered(source.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToLower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                                  reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
                                  "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lowered.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return sanitize_utf8(text);
    lowered.resize(static_cast<std::size_t>(length));
    return utf16_to_utf8(lowered);
  }
  return sanitize_utf8(text);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return to_lower_unicode(a) == to_lower_unicode(b);
}

}  // namespace quorvil::core
