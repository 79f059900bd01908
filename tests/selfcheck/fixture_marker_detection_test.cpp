// Finding the fixture marker in frames and stored PNGs, and the cleanliness of a run of frames.
#include "selfcheck/fixture_marker_detection.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/png_codec.h"
#include "selfcheck/fixture_marker.h"

namespace quorvil::selfcheck {
namespace {

using visual::CapturedScreenFrame;
using visual::FrameView;

// A colour in the byte order of a captured frame, blue first. It has no alpha; the helper that
// fills a frame sets that.
struct Bgr {
  std::uint8_t b, g, r;
};
// In red, green, blue order these two are #e900d4 and #12d93c, the fills that the fixture page
// gives its squares. A change of the page's colours has to be made here too.
constexpr Bgr kMagenta{0xd4, 0x00, 0xe9};
constexpr Bgr kGreen{0x3c, 0xd9, 0x12};
constexpr Bgr kGrey{0x80, 0x80, 0x80};

// A frame of one colour, four bytes a pixel. The alpha must be 255, since a run with a translucent
// frame counts as unclean whatever it shows.
CapturedScreenFrame blank(std::uint32_t width, std::uint32_t height, Bgr colour = kGrey) {
  CapturedScreenFrame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
    frame.pixels[i] = colour.b;
    frame.pixels[i + 1] = colour.g;
    frame.pixels[i + 2] = colour.r;
    frame.pixels[i + 3] = 255;
  }
  return frame;
}

// The marker's squares of `cell` pixels with their top left corner at (x, y).
void draw_marker(CapturedScreenFrame& frame, std::uint32_t x, std::uint32_t y, std::uint32_t cell, Bgr set = kMagenta) {
  // The marker is 8 by 8 squares, numbered row by row. With cells of 8 pixels, the pixel at px =
  // 17, py = 10 lies in column 2 of row 1, which is square 10. Nothing is clipped, so the caller
  // must leave 8 × cell pixels to the right of x and below y.
  for (std::uint32_t py = 0; py < 8 * cell; ++py) {
    for (std::uint32_t px = 0; px < 8 * cell; ++px) {
      const int square = static_cast<int>((py / cell) * 8 + px / cell);
      const Bgr colour = fixture_marker_bit(square) ? set : kGreen;
      // The index is the row times the frame's width plus the column, times four. At (2, 3) in a
      // frame 100 wide, the first byte written is (3 × 100 + 2) × 4 = 1208. The alpha byte is left
      // as it was.
      std::uint8_t* pixel = frame.pixels.data() + ((std::size_t{y} + py) * frame.width + x + px) * 4;
      pixel[0] = colour.b;
      pixel[1] = colour.g;
      pixel[2] = colour.r;
    }
  }
}

// The PNG form of a frame (its alpha left out).
std::vector<std::uint8_t> rgb_png(const CapturedScreenFrame& frame) {
  core::RgbImage image{.pixels = {}, .width = frame.width, .height = frame.height};
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
    // The frame holds blue first and the PNG wants red first, so the three bytes are taken in
    // reverse.
    image.pixels.insert(image.pixels.end(), {frame.pixels[i + 2], frame.pixels[i + 1], frame.pixels[i]});
  }
  return *core::encode_png_rgb(image);
}

// The CRC that PNG chunks carry, worked out a bit at a time. `0u - (crc & 1u)` is all ones when
// the low bit is set and zero otherwise, so the polynomial is applied only for a set bit, without
// a branch.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Writes the highest byte first, as PNG numbers are stored: 100 becomes 00 00 00 64 in hex.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts the data alone, while the CRC covers the type and the data. That is why
// `start` is taken after the length is written.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(out.data() + start, out.size() - start));
}

// An 8-bit PNG of one colour type whose rows are given filtered (a 0 byte first) and stored
// without compression.
std::vector<std::uint8_t> handmade_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                       const std::vector<std::uint8_t>& rows) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, width);
  put32(header, height);
  // The bit depth and the colour type, then zeros for the standard compression, the standard
  // filtering and no interlacing.
  header.insert(header.end(), {8, colour_type, 0, 0, 0});
  chunk(out, "IHDR", header);
  // A zlib header, then one final stored block with its length, low byte first, and the complement
  // of that length. Five row bytes give 05 00 fa ff. The length has 16 bits, so the rows may take
  // at most 65,535 bytes.
  std::vector<std::uint8_t> z = {0x78, 0x01, 0x01, static_cast<std::uint8_t>(rows.size()),
                                 static_cast<std::uint8_t>(rows.size() >> 8), static_cast<std::uint8_t>(~rows.size()),
                                 static_cast<std::uint8_t>(~rows.size() >> 8)};
  z.insert(z.end(), rows.begin(), rows.end());
  // The Adler-32 sum that closes a zlib stream, taken over the rows as they were before wrapping.
  // A single 0 byte gives a = 1 and b = 1, stored as 00 01 00 01.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : rows) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

TEST(FixtureMarkerTest, TheMarkerIsFoundAtAnyPlaceAndScaleAndOnlyInItsColours) {
  struct Case {
    const char* name;
    std::function<CapturedScreenFrame()> make;
    bool found;
  };
  const std::vector<Case> cases = {
      {"63 by 63", [] { return blank(63, 63, kMagenta); }, false},
      {"64 by 64 filled with 8-pixel squares", [] {
         auto f = blank(64, 64);
         draw_marker(f, 0, 0, 8);
         return f;
       }, true},
      {"at (2, 3) in 100 by 100", [] {
         auto f = blank(100, 100);
         draw_marker(f, 2, 3, 8);
         return f;
       }, true},
      {"64-pixel squares off the grid's step", [] {
         // The marker is 8 × 64 = 512 pixels wide and high, so it ends at column 525 and row 519
         // and just fits.
         auto f = blank(530, 520);
         draw_marker(f, 13, 7, 64);
         return f;
       }, true},
      {"squares of 7 pixels", [] {
         // The frame is large enough here; only the squares, a pixel below the 8 that pass above,
         // keep the marker from being found.
         auto f = blank(80, 80);
         draw_marker(f, 0, 0, 7);
         return f;
       }, false},
      {"pure red for magenta", [] {
         auto f = blank(64, 64);
         draw_marker(f, 0, 0, 8, Bgr{0, 0, 255});
         return f;
       }, false},
      {"pure blue for magenta", [] {
         auto f = blank(64, 64);
         draw_marker(f, 0, 0, 8, Bgr{255, 0, 0});
         return f;
       }, false},
      {"a pixel short", [] {
         auto f = blank(64, 64);
         draw_marker(f, 0, 0, 8);
         // The picture is a whole marker, but its buffer is four bytes shorter than the width and
         // height call for, so it must be refused and not read past its end.
         f.pixels.resize(f.pixels.size() - 4);
         return f;
       }, false},
      {"no marker", [] { return blank(320, 200); }, false},
  };
  for (const auto& c : cases) EXPECT_EQ(find_fixture_marker(c.make()), c.found) << c.name;
}

TEST(FixtureMarkerTest, StoredPngsDecodeWithinTheirBoundsOrGiveTheirCode) {
  // Squares of 9 pixels make a marker of 72, which ends at column 82 and row 78, inside the page.
  auto page = blank(100, 90);
  draw_marker(page, 10, 6, 9);
  const auto png = rgb_png(page);
  auto decoded = decode_fixture_png(png);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->width, 100u);
  EXPECT_EQ(decoded->height, 90u);
  // The PNG carried no alpha, so equality also shows that decoding puts 255 back for each pixel.
  EXPECT_EQ(decoded->pixels, page.pixels);
  EXPECT_TRUE(png_contains_fixture_marker(png));

  // RGBA keeps its alpha; each pixel comes out blue, green, red, alpha.
  auto rgba = decode_fixture_png(handmade_png(1, 1, 6, {0, 10, 20, 30, 40}));
  ASSERT_TRUE(rgba) << rgba.error().message;
  EXPECT_EQ(rgba->pixels, (std::vector<std::uint8_t>{30, 20, 10, 40}));

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string code;
  };
  // Both grey types are well formed and fail for their format alone. The large picture has
  // 20,000,000 pixels but a single row byte, so its code shows that the size is judged before the
  // data are found short. Twenty bytes hold the signature, the first chunk's length and type, and
  // the width, so the cut falls before the height.
  const std::vector<Case> cases = {
      {"grey", handmade_png(2, 1, 0, {0, 1, 2}), "visual_png_format"},
      {"grey with alpha", handmade_png(1, 1, 4, {0, 1, 2}), "visual_png_format"},
      {"5,000 by 4,000", handmade_png(5000, 4000, 2, {0}), "visual_png_bound"},
      {"truncated in its data", std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2),
       "visual_png_invalid"},
      {"truncated in its header", std::vector<std::uint8_t>(png.begin(), png.begin() + 20), "visual_png_invalid"},
      {"not a PNG", {'G', 'I', 'F', '8'}, "visual_png_invalid"},
  };
  for (const auto& c : cases) {
    auto result = decode_fixture_png(c.bytes);
    EXPECT_EQ(result ? std::string("decoded") : result.error().message, c.code) << c.name;
    EXPECT_FALSE(png_contains_fixture_marker(c.bytes)) << c.name;
  }
}

TEST(FixtureMarkerTest, ARunIsUncleanAtItsFirstWrongSizedTranslucentOrMarkedFrame) {
  std::vector<CapturedScreenFrame> run;
  // Built anew at each call, so the views follow the run as frames are added and replaced.
  const auto views = [&] { return std::vector<FrameView>(run.begin(), run.end()); };
  // A run without frames counts as clean, so a caller that needs at least one must check that
  // itself.
  EXPECT_FALSE(any_frame_unclean(views(), 64, 48));
  run.push_back(blank(64, 48));
  run.push_back(blank(64, 48));
  EXPECT_FALSE(any_frame_unclean(views(), 64, 48));
  EXPECT_TRUE(any_frame_unclean(views(), 64, 47));
  // Sizes that no frame can have make the run unclean too: none at all, and 16,777,217 pixels, one
  // more than 4096 × 4096.
  EXPECT_TRUE(any_frame_unclean(views(), 0, 0));
  EXPECT_TRUE(any_frame_unclean(views(), 16'777'217, 1));
  // The alpha byte of pixel 100 in the second frame. One step below opaque is enough, and a good
  // first frame does not hide it.
  run[1].pixels[4 * 100 + 3] = 254;
  EXPECT_TRUE(any_frame_unclean(views(), 64, 48));
  run[1] = blank(64, 64);
  draw_marker(run[1], 0, 0, 8);
  // The span leaves out the first frame, still 64 by 48, so the marker is the only thing wrong
  // with what remains. The views need a name because the span only points into them.
  const auto marked = views();
  EXPECT_TRUE(any_frame_unclean(std::span(marked).subspan(1), 64, 64));
}

}  // namespace
}  // namespace quorvil::selfcheck
