#include "core/json_string_scan.h"

#include <algorithm>

#include "core/code_points.h"
#include "core/text.h"

namespace quorvil::core {
namespace {

// The code unit of the four hexadecimal digits at `at`, `at` moved past them; -1 when they
// are not four such digits.
int take_hex_quad(const char*& at, const char* end) {
  if (end - at < 4) return -1;
  int unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit_value(*at++);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// An escape after its backslash: a high surrogate must be followed by the escape of a low
// one, and a low one never stands alone.
bool skip_json_escape(const char*& at, const char* end) {
  if (at == end) return false;
  switch (*at++) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
    case 'u': break;
    default: return false;
  }
  const int unit = take_hex_quad(at, end);
  if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
  if (unit < 0xD800 || unit > 0xDBFF) return true;
  if (end - at < 2 || at[0] != '\\' || at[1] != 'u') return false;
  at += 2;
  const int low = take_hex_quad(at, end);
  return low >= 0xDC00 && low <= 0xDFFF;
}

// A UTF-8 sequence of two to four bytes from its first byte: its second byte in the range its
// first one allows (which refuses overlong forms, surrogates and code points past U+10FFFF),
// every other one in 80..BF.
bool skip_utf8_sequence(const char*& at, const char* end) {
  const auto lead = static_cast<unsigned char>(*at++);
  if (lead < 0xC2 || lead > 0xF4) return false;
  const int more = lead < 0xE0 ? 0 : lead < 0xF0 ? 1 : 2;
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (at == end) return false;
  const auto second = static_cast<unsigned char>(*at++);
  if (second < low || second > high) return false;
  for (int i = 0; i < more; ++i) {
    if (at == end || (static_cast<unsigned char>(*at) & 0xC0) != 0x80) return false;
    ++at;
  }
  return true;
}

char32_t hex_quad_at(std::string_view body, std::size_t at) {
  char32_t unit = 0;
  for (std::size_t i = 0; i < 4; ++i) unit = unit * 16 + static_cast<char32_t>(hex_digit_value(body[at + i]));
  return unit;
}

}  // namespace

template <Utf8Check kCheck>
bool skip_json_string_rest(const char*& at, const char* end, bool& escaped) {
  for (;;) {
    if (at == end) return false;
    const char c = *at;
    if (c == '"') {
      ++at;
      return true;
    }
    if (c == '\\') {
      escaped = true;
      if (!skip_json_escape(++at, end)) return false;
    } else if (kCheck == Utf8Check::Done || static_cast<unsigned char>(c) < 0x80) {
      return false;  // a control character
    } else if (!skip_utf8_sequence(at, end)) {
      return false;
    }
    at = skip_plain_json_string_bytes<kCheck == Utf8Check::Needed>(at, end);
  }
}

template bool skip_json_string_rest<Utf8Check::Needed>(const char*&, const char*, bool&);
template bool skip_json_string_rest<Utf8Check::Done>(const char*&, const char*, bool&);

void unescape_json_string(std::string_view body, std::string& out) {
  out.clear();
  out.reserve(body.size());
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t slash = std::min(body.find('\\', at), body.size());
    out.append(body, at, slash - at);
    if (slash == body.size()) break;
    const char kind = body[slash + 1];
    at = slash + 2;
    switch (kind) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        char32_t unit = hex_quad_at(body, at);
        at += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {  // checked: the low half follows, escaped
          unit = 0x10000 + ((unit - 0xD800) << 10) + (hex_quad_at(body, at + 2) - 0xDC00);
          at += 6;
        }
        append_utf8(out, unit);
        break;
      }
      default: out += kind; break;  // a quote, a backslash or a slash
    }
  }
}

}  // namespace quorvil::core
