/*
 * Lower-cases by converting UTF-8 to UTF-16, applying ICU's u_strToLower and converting back. The
 * empty locale name selects ICU's root rules instead of the process default.
 */
#include "core/unicode_case.h"

#include <unicode/utf16.h>
#include <unicode/ustring.h>

#include "core/code_points.h"
#include "core/text.h"

namespace quorvil::core {

std::string to_lower_unicode(std::string_view text) {
  std::u16string source = utf8_to_utf16(text);
  // Lower-casing can lengthen a text (U+0130 becomes i and U+0307), hence the spare units. If they
  // do not suffice, ICU reports the length needed and the second attempt uses exactly that.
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

void append_lower_case(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c));
    return;
  }
  UChar source[2];
  int32_t source_length = 0;
  UBool unencodable = false;
  U16_APPEND(source, source_length, 2, static_cast<UChar32>(c), unencodable);
  UChar lowered[16];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = unencodable ? 0 : u_strToLower(lowered, 16, source, source_length, "", &status);
  // A value above 0x10FFFF has no UTF-16 form and takes the route through the whole-text function.
  if (unencodable || U_FAILURE(status)) {
    out += to_lower_unicode(code_points_to_utf8(std::u32string_view(&c, 1)));
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 point = 0;
    U16_NEXT(lowered, i, length, point);
    append_utf8(out, static_cast<char32_t>(point));
  }
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Identical bytes give identical results, so both conversions can be skipped.
  if (a == b) return true;
  return to_lower_unicode(a) == to_lower_unicode(b);
}

}  // namespace quorvil::core
