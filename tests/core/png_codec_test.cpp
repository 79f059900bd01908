// The screenshot codec: what the decoder accepts and how it turns each layout into RGB, the
// resize's blocks, and the encoder's exact chunk and filter layout.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/png_codec.h"

namespace quorvil::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void add_chunk(Bytes& out, const std::string& type, const Bytes& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const auto start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<std::uint32_t>(::crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t colour) {
  Bytes data;
  put32(data, width);
  put32(data, height);
  data.insert(data.end(), {8, colour, 0, 0, 0});
  return data;
}

const Bytes kSignature = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};

// A PNG written by hand, independent of the codec: unfiltered 8-bit rows of `channels` bytes
// a pixel.
Bytes hand_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour, int channels, const Bytes& samples) {
  Bytes raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    const auto row = samples.begin() + static_cast<std::ptrdiff_t>(y * width * channels);
    raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(width * channels));
  }
  uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  ::compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  Bytes out = kSignature;
  add_chunk(out, "IHDR", ihdr(width, height, colour));
  add_chunk(out, "IDAT", packed);
  add_chunk(out, "IEND", {});
  return out;
}

// Only the header: enough for the decoder to judge the size before any image data.
Bytes header_only_png(std::uint32_t width, std::uint32_t height) {
  Bytes out = kSignature;
  add_chunk(out, "IHDR", ihdr(width, height, 2));
  add_chunk(out, "IDAT", {0x78, 0x01});
  return out;
}

TEST(PngCodecTest, DecodingEdges) {
  const Bytes rgb = hand_png(1, 1, 2, 3, {1, 2, 3});
  EXPECT_TRUE(decode_png_rgb(rgb, rgb.size()));
  auto over = decode_png_rgb(rgb, rgb.size() - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "Screenshot exceeds limit");

  auto too_many = decode_png_rgb(header_only_png(6000, 4001), 4'194'304);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().message, "Screenshot dimensions exceed limit");
  // 6000 × 4000 passes the size check and fails later, on its missing image data.
  auto at_limit = decode_png_rgb(header_only_png(6000, 4000), 4'194'304);
  ASSERT_FALSE(at_limit);
  EXPECT_NE(at_limit.error().message, "Screenshot dimensions exceed limit");

  const Bytes jpeg = {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0};
  auto not_png = decode_png_rgb(jpeg, 4'194'304);
  ASSERT_FALSE(not_png);
  EXPECT_FALSE(not_png.error().message.empty());
}

TEST(PngCodecTest, EveryLayoutBecomesRgbWithoutBlending) {
  struct Case {
    const char* name;
    std::uint8_t colour;
    int channels;
    Bytes samples;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"grey", 0, 1, {7, 200}, {7, 7, 7, 200, 200, 200}},
      {"grey with alpha", 4, 2, {9, 0, 250, 128}, {9, 9, 9, 250, 250, 250}},
      {"rgb", 2, 3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"rgba with alpha 0", 6, 4, {10, 20, 30, 0, 40, 50, 60, 255}, {10, 20, 30, 40, 50, 60}},
  };
  for (const auto& c : cases) {
    auto image = decode_png_rgb(hand_png(2, 1, c.colour, c.channels, c.samples), 4096);
    ASSERT_TRUE(image) << c.name << ": " << image.error().message;
    EXPECT_EQ(image->width, 2u) << c.name;
    EXPECT_EQ(image->height, 1u) << c.name;
    EXPECT_EQ(image->pixels, c.expected) << c.name;
  }
}

TEST(PngCodecTest, ResizeAveragesBlocksAndRepeatsWhenEnlarging) {
  RgbImage five{.pixels = {}, .width = 5, .height = 5};
  for (std::uint8_t i = 0; i < 25; ++i) five.pixels.insert(five.pixels.end(), {i, static_cast<std::uint8_t>(i * 2), 0});
  const auto small = resize_rgb(five, 2, 2);
  ASSERT_EQ(small.pixels.size(), 12u);
  // Blocks [0,2) and [2,5) in each direction: the top-left holds 0,1,5,6; the bottom-right
  // 12..14, 17..19, 22..24.
  EXPECT_EQ(small.pixels[0], (0 + 1 + 5 + 6) / 4);
  EXPECT_EQ(small.pixels[3], (2 + 3 + 4 + 7 + 8 + 9) / 6);
  EXPECT_EQ(small.pixels[6], (10 + 11 + 15 + 16 + 20 + 21) / 6);
  EXPECT_EQ(small.pixels[9], (12 + 13 + 14 + 17 + 18 + 19 + 22 + 23 + 24) / 9);
  EXPECT_EQ(small.pixels[10], 2 * (12 + 13 + 14 + 17 + 18 + 19 + 22 + 23 + 24) / 9);

  RgbImage two{.pixels = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, .width = 2, .height = 2};
  const auto large = resize_rgb(two, 4, 4);
  ASSERT_EQ(large.pixels.size(), 48u);
  const std::uint8_t expected[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(large.pixels[(y * 4 + x) * 3], expected[y][x]) << x << "," << y;
  }
  EXPECT_TRUE(resize_rgb(two, 0, 4).pixels.empty());
}

std::uint32_t read32(const Bytes& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         bytes[at + 3];
}

TEST(PngCodecTest, EncodedImageHasOnlyItsThreeChunksAndSubFilteredRows) {
  RgbImage image{.pixels = {}, .width = 7, .height = 5};
  for (int i = 0; i < 7 * 5 * 3; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i * 37));
  auto encoded = encode_png_rgb(image);
  ASSERT_TRUE(encoded) << encoded.error().message;
  ASSERT_TRUE(std::equal(kSignature.begin(), kSignature.end(), encoded->begin()));

  std::vector<std::string> chunks;
  Bytes data;
  for (std::size_t at = 8; at + 12 <= encoded->size();) {
    const auto length = read32(*encoded, at);
    const std::string type(encoded->begin() + static_cast<std::ptrdiff_t>(at + 4),
                           encoded->begin() + static_cast<std::ptrdiff_t>(at + 8));
    if (chunks.empty() || chunks.back() != type) chunks.push_back(type);
    if (type == "IDAT") {
      data.insert(data.end(), encoded->begin() + static_cast<std::ptrdiff_t>(at + 8),
                  encoded->begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += 12 + length;
  }
  EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  Bytes raw((7 * 3 + 1) * 5);
  uLongf raw_size = raw.size();
  ASSERT_EQ(::uncompress(raw.data(), &raw_size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  ASSERT_EQ(raw_size, raw.size());
  for (int row = 0; row < 5; ++row) EXPECT_EQ(raw[row * (7 * 3 + 1)], 1) << "row " << row;

  auto decoded = decode_png_rgb(*encoded, encoded->size());
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->pixels, image.pixels);

  EXPECT_FALSE(encode_png_rgb(RgbImage{.pixels = {1, 2}, .width = 1, .height = 1}));
  EXPECT_FALSE(encode_png_rgb(RgbImage{.pixels = {}, .width = 0, .height = 1}));
}

}  // namespace
}  // namespace quorvil::core
