/*
 * Converts between bytes and padded Base64 text, three bytes to four characters at a time. Both
 * encoders size their output first and share append_base64; decoding looks characters up in a
 * reverse table built at compile time from the same alphabet.
 */
#include "core/base64.h"

#include <array>

namespace quorvil::core {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_reverse() {
  std::array<int, 256> table{};
  // Zero is the value of 'A', so characters outside the alphabet need -1 to be told apart.
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}

constexpr auto kReverse = make_reverse();

}  // namespace

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
  // Written through a pointer into a string of the final size: appending a character at a
  // time costs several times as much on the megabytes of a report page's fonts.
  const std::size_t start = out.size();
  // Dividing before multiplying rounds up to whole groups: 5 bytes give 7 / 3 * 4 = 8 characters.
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* at = out.data() + start;
  std::size_t i = 0;
  // Written as i + 2 because size() - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    *at++ = kAlphabet[(n >> 18) & 63];
    *at++ = kAlphabet[(n >> 12) & 63];
    *at++ = kAlphabet[(n >> 6) & 63];
    *at++ = kAlphabet[n & 63];
  }
  // One or two bytes remain. The single byte 0x4D gives n = 0x4D0000, whose top sextets 19 and 16
  // make "TQ==".
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = bytes[i] << 16;
    if (rest == 2) n |= bytes[i + 1] << 8;
    *at++ = kAlphabet[(n >> 18) & 63];
    *at++ = kAlphabet[(n >> 12) & 63];
    *at++ = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    *at++ = '=';
  }
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

std::string base64_data_url(std::string_view media_type, std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kData = "data:", kBase64 = ";base64,";
  std::string out;
  out.reserve(kData.size() + media_type.size() + kBase64.size() + (bytes.size() + 2) / 3 * 4);
  out += kData;
  out += media_type;
  out += kBase64;
  append_base64(out, bytes);
  return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return fail("base64: the length is not a multiple of four");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding counts just in the last two places of the final group; elsewhere '=' falls through
      // to the table and is refused as -1.
      if (c == '=' && last && j >= 2) {
        ++pad;
        n <<= 6;
        continue;
      }
      int value = kReverse[static_cast<unsigned char>(c)];
      // The test of pad refuses a character after padding, as in "AB=C".
      if (value < 0 || pad > 0) return fail("base64: invalid character or padding");
      n = (n << 6) | static_cast<std::uint32_t>(value);
    }
    // Each '=' takes one byte off the group: "TQ==" has pad 2 and yields 0x4D alone.
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

}  // namespace quorvil::core
