/*
 * Converts between PNG data in memory and 8-bit pixels, and scales RGB pictures. Each decode or
 * encode fills a record with its input, output and libpng handles, then passes it to a run
 * function that sets the jump target and makes the libpng calls. A libpng error jumps back there,
 * the run function returns a failure, and the record's destructor frees the handles on every way
 * out. Sizes from the header are checked before pixel memory is allocated.
 */
#include "core/png_codec.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace quorvil::core {
namespace {

// libpng reports errors by a long jump back into the function that set it up; everything that
// must be freed on that path lives in these records, never in that function's own locals.
struct PngFailure {
  char text[256] = {};
};

// libpng requires that an error handler never return. The message is copied into the caller's
// record, cut to 255 characters, so it can still be read after the jump.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->text, sizeof failure->text, "%s", message ? message : "PNG error");
  png_longjmp(png, 1);
}

// Given so that libpng does not use its default handler, which prints to stderr.
void on_png_warning(png_structp, png_const_charp) {}

struct PngSource {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // The offset never passes the size, so the subtraction cannot wrap. With 100 bytes and offset
  // 96, a request for 8 exceeds the 4 left, and png_error jumps away before the copy.
  if (length > source->bytes.size() - source->offset) png_error(png, "Read Error: truncated PNG data");
  std::memcpy(out, source->bytes.data() + source->offset, length);
  source->offset += length;
}

struct Decoder {
  PngFailure failure;
  PngSource source;
  png_structp png = nullptr;
  png_infop info = nullptr;
  RgbImage image;
  std::vector<png_bytep> rows;

  // Also right for a half-built record: libpng accepts a null png handle, and info is passed only
  // when it was created.
  ~Decoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Turns every layout into 8-bit RGB; false when the header asks for a picture too large.
bool set_rgb_transforms(Decoder& d) {
  const auto width = png_get_image_width(d.png, d.info);
  const auto height = png_get_image_height(d.png, d.info);
  // Widened to 64 bits because a 32-bit product can wrap: 65536 by 65536 would come out as 0 and
  // pass the limit.
  if (width == 0 || height == 0 || std::uint64_t{width} * height > kMaxDecodedPixels) return false;
  const auto colour = png_get_color_type(d.png, d.info);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
  if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(d.png, d.info) < 8) png_set_expand_gray_1_2_4_to_8(d.png);
  // Transparency becomes an alpha channel that is stripped below, so transparent pixels keep their
  // stored colour and are not blended with a background.
  if (png_get_valid(d.png, d.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(d.png);
  // Keeps the high byte of each 16-bit sample: 0xABCD becomes 0xAB.
  png_set_strip_16(d.png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(d.png);
  png_set_strip_alpha(d.png);
  png_set_interlace_handling(d.png);
  // The transforms must all be set by now. From here on the info record describes the converted
  // rows, which is what run_decoder checks next.
  png_read_update_info(d.png, d.info);
  d.image.width = width;
  d.image.height = height;
  return true;
}

enum class DecodeStep { Done, Failed, TooLarge, Unsupported };

DecodeStep run_decoder(Decoder& d) {
  // Returns 0 when first called; a libpng error later comes back here with 1. The calls that can
  // jump must stay below this line and run while this function is still active.
  if (setjmp(png_jmpbuf(d.png))) return DecodeStep::Failed;
  png_set_read_fn(d.png, &d.source, read_from_memory);
  // This bounds each side on its own; the product of the two is checked in set_rgb_transforms.
  png_set_user_limits(d.png, kMaxDecodedPixels, kMaxDecodedPixels);
  png_set_chunk_malloc_max(d.png, kPngDecoderMemoryLimit);
  png_read_info(d.png, d.info);
  if (!set_rgb_transforms(d)) return DecodeStep::TooLarge;
  const std::size_t row_bytes = std::size_t{d.image.width} * 3;
  // The row pointers below assume three bytes a pixel and no padding: a width of 5 must give 15
  // bytes a row, or libpng would write outside its row.
  if (png_get_color_type(d.png, d.info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(d.png, d.info) != 8 ||
      png_get_rowbytes(d.png, d.info) != row_bytes) {
    return DecodeStep::Unsupported;
  }
  d.image.pixels.resize(row_bytes * d.image.height);
  d.rows.resize(d.image.height);
  // These point into the pixel buffer, which must not be resized until the image has been read.
  for (std::uint32_t y = 0; y < d.image.height; ++y) d.rows[y] = d.image.pixels.data() + row_bytes * y;
  png_read_image(d.png, d.rows.data());
  return DecodeStep::Done;
}

struct Decoder8 {
  PngFailure failure;
  PngSource source;
  png_structp png = nullptr;
  png_infop info = nullptr;
  Png8Image image;
  std::vector<png_bytep> rows;

  ~Decoder8() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Where a long jump out of libpng came from decides what failed.
std::optional<Png8Failure> run_decoder_8bit(Decoder8& d, std::uint64_t max_pixels, std::size_t max_bytes) {
  // Volatile because it changes after setjmp: an ordinary local would have an indeterminate value
  // after the jump.
  volatile Png8Failure stage = Png8Failure::Header;
  if (setjmp(png_jmpbuf(d.png))) return Png8Failure(stage);
  png_set_read_fn(d.png, &d.source, read_from_memory);
  png_set_chunk_malloc_max(d.png, max_bytes);
  png_read_info(d.png, d.info);
  const std::uint64_t width = png_get_image_width(d.png, d.info);
  const std::uint64_t height = png_get_image_height(d.png, d.info);
  if (width * height < 1 || width * height > max_pixels) return Png8Failure::Bound;
  const auto colour = png_get_color_type(d.png, d.info);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
  if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(d.png, d.info) < 8) png_set_expand_gray_1_2_4_to_8(d.png);
  // Alpha is kept and grey stays grey here, so the result has one to four channels, unlike the RGB
  // decoder's fixed three.
  if (png_get_valid(d.png, d.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(d.png);
  png_set_strip_16(d.png);
  png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  const std::size_t row_bytes = png_get_rowbytes(d.png, d.info);
  // Dividing avoids an overflowing product, and height is not zero after the check above. With a
  // limit of 100 and 3 rows, at most 33 bytes a row pass.
  if (row_bytes > max_bytes / height) return Png8Failure::Bound;
  d.image.width = static_cast<std::uint32_t>(width);
  d.image.height = static_cast<std::uint32_t>(height);
  d.image.channels = png_get_channels(d.png, d.info);
  // A jump from here on is reported as bad pixel data instead of a bad header.
  stage = Png8Failure::Data;
  d.image.samples.resize(row_bytes * height);
  d.rows.resize(height);
  for (std::uint64_t y = 0; y < height; ++y) d.rows[y] = d.image.samples.data() + row_bytes * y;
  png_read_image(d.png, d.rows.data());
  return std::nullopt;
}

struct PngSink {
  std::vector<std::uint8_t> bytes;
};

void write_to_memory(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + length);
}

// With a null flush function libpng would use its default one, which treats the sink as a FILE.
void flush_nothing(png_structp) {}

struct Encoder {
  PngFailure failure;
  PngSink sink;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_bytep> rows;

  ~Encoder() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

bool run_encoder(Encoder& e, const RgbImage& image) {
  if (setjmp(png_jmpbuf(e.png))) return false;
  png_set_write_fn(e.png, &e.sink, write_to_memory, flush_nothing);
  png_set_IHDR(e.png, e.info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // One fixed filter spares libpng from comparing several for each row, and level 1 is zlib's
  // fastest: speed is gained at the cost of larger output.
  png_set_filter(e.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(e.png, 1);
  png_write_info(e.png, e.info);
  const std::size_t row_bytes = std::size_t{image.width} * 3;
  e.rows.resize(image.height);
  // libpng takes non-const rows but only reads them when writing.
  auto* base = const_cast<std::uint8_t*>(image.pixels.data());
  for (std::uint32_t y = 0; y < image.height; ++y) e.rows[y] = base + row_bytes * y;
  png_write_image(e.png, e.rows.data());
  png_write_end(e.png, nullptr);
  return true;
}

}  // namespace

Result<RgbImage> decode_png_rgb(std::span<const std::uint8_t> bytes, std::size_t max_bytes) {
  // The limit here is on the compressed input; in decode_png_8bit the parameter of the same name
  // bounds the decoded samples and libpng's chunk memory.
  if (bytes.size() > max_bytes) return fail(std::string(kScreenshotExceedsLimit));
  Decoder d;
  d.source.bytes = bytes;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.failure, on_png_error, on_png_warning);
  if (d.png) d.info = png_create_info_struct(d.png);
  if (!d.png || !d.info) return fail("Could not start the PNG decoder");
  switch (run_decoder(d)) {
    case DecodeStep::Done:
      return std::move(d.image);
    case DecodeStep::TooLarge:
      return fail(std::string(kScreenshotDimensionsExceedLimit));
    case DecodeStep::Unsupported:
      return fail(std::string(kUnsupportedScreenshotFormat));
    case DecodeStep::Failed:
      break;
  }
  return fail(d.failure.text);
}

std::expected<Png8Image, Png8Failure> decode_png_8bit(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels,
                                                      std::size_t max_bytes) {
  Decoder8 d;
  d.source.bytes = bytes;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.failure, on_png_error, on_png_warning);
  if (d.png) d.info = png_create_info_struct(d.png);
  if (!d.png || !d.info) return std::unexpected(Png8Failure::Header);
  if (auto failed = run_decoder_8bit(d, max_pixels, max_bytes)) return std::unexpected(*failed);
  return std::move(d.image);
}

Result<std::vector<std::uint8_t>> encode_png_rgb(const RgbImage& image) {
  if (image.width == 0 || image.height == 0) return fail("Image width or height is zero");
  // The encoder reads rows through raw pointers, so a shorter buffer would be read past its end.
  if (image.pixels.size() != std::size_t{image.width} * image.height * 3) {
    return fail("Image buffer does not match its width and height");
  }
  Encoder e;
  e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e.failure, on_png_error, on_png_warning);
  if (e.png) e.info = png_create_info_struct(e.png);
  if (!e.png || !e.info) return fail("Could not start the PNG encoder");
  if (!run_encoder(e, image)) return fail(e.failure.text);
  return std::move(e.sink.bytes);
}

// Each output pixel is the mean of the block of source pixels it covers; when enlarging, source
// pixels are repeated. The source buffer must match its width and height, which is not checked
// here. If any side is zero, the result has the requested size but no pixels.
RgbImage resize_rgb(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
  RgbImage out{.pixels = {}, .width = width, .height = height};
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0) return out;
  const std::uint64_t src_w = image.width;
  const std::uint64_t src_h = image.height;
  out.pixels.resize(std::size_t{width} * height * 3);
  std::size_t at = 0;
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint64_t top = y * src_h / height;
    // Blocks meet without gaps: 5 rows shrunk to 2 give rows 0 to 1 and 2 to 4. Enlarging 2 rows
    // to 5 would leave empty blocks, so at least one row is taken, giving 0, 0, 0, 1, 1.
    const std::uint64_t bottom = std::max(top + 1, (y + 1) * src_h / height);
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::uint64_t left = x * src_w / width;
      const std::uint64_t right = std::max(left + 1, (x + 1) * src_w / width);
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::uint64_t row = top; row < bottom; ++row) {
        const std::uint8_t* p = image.pixels.data() + (row * src_w + left) * 3;
        for (std::uint64_t column = left; column < right; ++column, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      const std::uint64_t count = (bottom - top) * (right - left);
      // The count is at least 1, and the mean is rounded down: 10 and 13 give 11.
      for (auto channel : sum) out.pixels[at++] = static_cast<std::uint8_t>(channel / count);
    }
  }
  return out;
}

}  // namespace quorvil::core
