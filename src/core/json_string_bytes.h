// The bytes a JSON string holds as they are: from 0x20 up, except the quote and the
// backslash. Finding where a run of them ends is the inner loop of both reading and writing
// JSON strings, so it looks at sixteen bytes at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quorvil::core {

constexpr bool is_plain_json_string_byte(char c) {
  return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
}

// The first byte from `at` on that is not plain (a quote, a backslash or a control
// character), or `end` when there is none. With `StopAtNonAscii` a byte of 0x80 and above
// also stops it: the first byte of a UTF-8 sequence that a reader still has to check.
template <bool StopAtNonAscii = false>
[[gnu::always_inline]] inline const char* skip_plain_json_string_bytes(const char* at, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    // Sixteen bytes as one vector (a GCC and Clang extension): comparing it with a byte
    // compares each lane at once.
    using Bytes16 = unsigned char __attribute__((vector_size(16)));
    while (end - at >= static_cast<std::ptrdiff_t>(sizeof(Bytes16))) {
      Bytes16 bytes;
      std::memcpy(&bytes, at, sizeof bytes);
      auto special = (bytes < 0x20) | (bytes == '"') | (bytes == '\\');  // lanes of all ones
      if constexpr (StopAtNonAscii) special |= bytes >= 0x80;
      std::uint64_t halves[2];
      std::memcpy(halves, &special, sizeof halves);
      if (halves[0]) return at + std::countr_zero(halves[0]) / 8;
      if (halves[1]) return at + 8 + std::countr_zero(halves[1]) / 8;
      at += sizeof bytes;
    }
  }
  while (at != end && is_plain_json_string_byte(*at) && (!StopAtNonAscii || static_cast<unsigned char>(*at) < 0x80)) {
    ++at;
  }
  return at;
}

// Appends `text` as a JSON string: quotation mark, reverse solidus and control characters
// escaped (\b \t \n \f \r, else \u00xx), every other byte unchanged.
inline void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* plain = text.data();  // where the bytes not yet written begin
  const char* const end = plain + text.size();
  for (const char* at = skip_plain_json_string_bytes(plain, end); at != end;
       at = skip_plain_json_string_bytes(plain, end)) {
    out.append(plain, at);
    plain = at + 1;
    const auto byte = static_cast<unsigned char>(*at);
    switch (*at) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
  }
  out.append(plain, end);
  out.push_back('"');
}

}  // namespace quorvil::core
