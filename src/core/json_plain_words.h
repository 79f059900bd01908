// Eight bytes of a JSON string's text at a time: whether any of them is a byte a reader or
// writer of the string must look at one by one.
#pragma once

#include <cstdint>
#include <cstring>

namespace quorvil::core {

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Nonzero when a byte of the word is a quotation mark, a backslash or a control character
// (below U+0020). May also flag a plain byte right after a flagged one (a borrow runs on);
// never misses one.
constexpr std::uint64_t json_marked_bytes(std::uint64_t word) {
  auto zero_byte = [](std::uint64_t x) { return (x - kEveryByte) & ~x & kHighBits; };
  const std::uint64_t below_space = (word - kEveryByte * 0x20) & ~word & kHighBits;
  return zero_byte(word ^ (kEveryByte * '"')) | zero_byte(word ^ (kEveryByte * '\\')) | below_space;
}

// The eight bytes at `at` as one word, in memory order.
inline std::uint64_t load_word(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace quorvil::core
