// The bytes a JSON string holds as they are: from 0x20 up, except the quote and the
// backslash. Finding where a run of them ends is the inner loop of both reading and writing
// JSON strings, so it looks at sixteen bytes at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quorvil::core {

constexpr bool is_plain_json_string_byte(char c) {
  return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
}

// The first byte from `at` on that is not plain (a quote, a backslash or a control
// character), or `end` when there is none.
[[gnu::always_inline]] inline const char* skip_plain_json_string_bytes(const char* at, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    // Sixteen bytes as one vector (a GCC and Clang extension): comparing it with a byte
    // compares each lane at once.
    using Bytes16 = unsigned char __attribute__((vector_size(16)));
    while (end - at >= static_cast<std::ptrdiff_t>(sizeof(Bytes16))) {
      Bytes16 bytes;
      std::memcpy(&bytes, at, sizeof bytes);
      const auto special = (bytes < 0x20) | (bytes == '"') | (bytes == '\\');  // lanes of all ones
      std::uint64_t halves[2];
      std::memcpy(halves, &special, sizeof halves);
      if (halves[0]) return at + std::countr_zero(halves[0]) / 8;
      if (halves[1]) return at + 8 + std::countr_zero(halves[1]) / 8;
      at += sizeof bytes;
    }
  }
  while (at != end && is_plain_json_string_byte(*at)) ++at;
  return at;
}

}  // namespace quorvil::core
