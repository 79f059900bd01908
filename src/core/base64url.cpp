/*
 * Converts between bytes and unpadded URL-safe Base64 by shifting input through a small bit
 * buffer, where count tells how many low bits are still to be written out.
 */
#include "core/base64url.h"

namespace quorvil::core {
namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string base64url_encode_unpadded(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(kAlphabet[(bits >> count) & 0x3F]);
    }
  }
  // Two or four bits are left over, filled with zeros on the right: the byte 0x4D leaves 01, which
  // becomes 16, so the text is "TQ".
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
  return out;
}

Result<std::vector<std::uint8_t>> base64url_decode_unpadded(std::string_view text) {
  if (text.size() % 4 == 1) return fail("base64url: invalid length");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int value = sextet(c);
    if (value < 0) return fail("base64url: invalid character");
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
      // Drops the bits already written, so that what remains at the end is the unused tail alone.
      // "TR" yields 0x4D and leaves 1, which is refused below.
      bits &= (1u << count) - 1;
    }
  }
  if (bits != 0) return fail("base64url: trailing bits");
  return out;
}

}  // namespace quorvil::core
