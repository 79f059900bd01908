// Passing over a JSON string where it lies, checked as the JSON parser checks it but not
// copied: its escapes always, and the UTF-8 of its other bytes for text not known to be UTF-8
// already; then, for the few strings whose text is needed, that text.
#pragma once

#include <string>
#include <string_view>

#include "core/json_string_bytes.h"

namespace quorvil::core {

// Whether a string's bytes are still to be checked as UTF-8, or the whole text is known to be
// UTF-8 already.
enum class Utf8Check { Needed, Done };

// The rest of a string from its first byte that is not plain; see skip_json_string.
template <Utf8Check kCheck>
bool skip_json_string_rest(const char*& at, const char* end, bool& escaped);

extern template bool skip_json_string_rest<Utf8Check::Needed>(const char*&, const char*, bool&);
extern template bool skip_json_string_rest<Utf8Check::Done>(const char*&, const char*, bool&);

// From the byte after a string's opening quote, `at` moved past its closing quote: true when
// the string is one the parser takes (no control character; only the escapes the grammar
// knows, a high surrogate's followed by a low one's and no low one alone; with
// Utf8Check::Needed only well-formed UTF-8: no overlong form, surrogate or code point past
// U+10FFFF). `escaped` is set when the string holds an escape (its text then differs from its
// bytes). Most strings end at their first byte that is not plain, so that case is inline.
template <Utf8Check kCheck>
[[gnu::always_inline]] inline bool skip_json_string(const char*& at, const char* end, bool& escaped) {
  at = skip_plain_json_string_bytes<kCheck == Utf8Check::Needed>(at, end);
  if (at != end && *at == '"') {
    ++at;
    return true;
  }
  return skip_json_string_rest<kCheck>(at, end, escaped);
}

// The text of a string's bytes between its quotes, once skip_json_string has passed them:
// its escapes written out as the characters they stand for.
void unescape_json_string(std::string_view body, std::string& out);

}  // namespace quorvil::core
