/*
 * Checks the compressor and the base64 codec by sending bytes through both directions and
 * comparing the result, then by feeding each decoder damaged input, which it has to refuse rather
 * than return in part.
 */
#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/brotli.h"

namespace quorvil::core {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(BrotliTest, RoundTripsAndRefusesDamagedStreams) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "the widget shows the meeting " + std::to_string(i % 17) + "\n";
  auto data = bytes(text);
  auto packed = brotli_compress(data, 11, 22);
  ASSERT_TRUE(packed);
  // Only 17 different lines occur, since i % 17 repeats, so the text packs to under a tenth.
  EXPECT_LT(packed->size(), data.size() / 10);
  auto unpacked = brotli_decompress(*packed);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(*unpacked, data);
  // A known size is held exactly; a size too small or too large still gives the whole stream.
  for (std::size_t expected : {data.size(), std::size_t{1}, data.size() / 3, data.size() * 2}) {
    auto sized = brotli_decompress(*packed, expected);
    ASSERT_TRUE(sized) << expected;
    EXPECT_EQ(*sized, data) << expected;
  }
  // Equal capacity shows that an exact size hint leaves no spare room in the buffer.
  EXPECT_EQ(brotli_decompress(*packed, data.size())->capacity(), data.size());

  auto empty = brotli_compress({}, 11, 22);
  ASSERT_TRUE(empty);
  EXPECT_EQ(brotli_decompress(*empty).value(), std::vector<std::uint8_t>{});

  auto truncated = std::vector<std::uint8_t>(packed->begin(), packed->begin() + packed->size() / 2);
  EXPECT_FALSE(brotli_decompress(truncated));
  auto trailing = *packed;
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decompress(trailing));
  EXPECT_FALSE(brotli_decompress(bytes("not brotli at all")));
}

TEST(Base64Test, EncodesAndDecodesTheStandardAlphabet) {
  struct Case {
    std::string plain;
    std::string encoded;
  };
  // The length 3 is explicit because the literal holds a zero byte; FF FE 00 splits into 63, 63,
  // 56, 0, giving "//4A".
  for (const auto& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                                         {std::string("\xff\xfe\x00", 3), "//4A"}}) {
    auto plain = std::vector<std::uint8_t>(c.plain.begin(), c.plain.end());
    EXPECT_EQ(base64_encode(plain), c.encoded) << c.plain;
    EXPECT_EQ(base64_decode(c.encoded).value(), plain) << c.encoded;
  }
  // Refused are missing or excess padding, a foreign character, data after or inside padding, and
  // the URL-safe alphabet.
  for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "Zm=v", "-_8A"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace
}  // namespace quorvil::core
