/*
 * Wraps the brotli library's decoder and encoder for whole in-memory buffers. Decompression drives
 * the streaming decoder over one output vector that can grow, while compression is a single call
 * into a buffer sized for the worst case. Both report trouble as a failed Result.
 */
#include "core/brotli.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <memory>

namespace quorvil::core {

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream, std::size_t expected_size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return fail("brotli: out of memory");

  std::vector<std::uint8_t> out;
  // Without a size, text grows four- to eight-fold; start there and let the loop grow the buffer.
  out.resize(expected_size > 0 ? expected_size : std::max<std::size_t>(stream.size() * 4, 4096));
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t produced = 0;
  while (true) {
    // Both output values are worked out afresh each round, because growing the vector may move its
    // storage and leave the old pointer dangling.
    std::size_t available_out = out.size() - produced;
    std::uint8_t* next_out = out.data() + produced;
    auto result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return fail("brotli: data after the end of the stream");
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Output already written survives the resize, and decoding goes on at `produced`. A
        // 3000-byte stream of unknown size starts with 12000 bytes, then gets 24000.
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The whole stream was handed over at the start, so a decoder asking for more can never be
        // satisfied.
        return fail("brotli: the stream is truncated");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return fail(std::string("brotli: ") +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
  }
}

Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> data, int quality, int window_bits) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
  // The library's bound is 0 when it would overflow.
  if (out.empty()) out.resize(data.size() + 1024);
  // Goes in as the room available and comes back as the bytes written.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, window_bits, BROTLI_MODE_GENERIC, data.size(), data.data(), &size, out.data())) {
    return fail("brotli: compression failed");
  }
  out.resize(size);
  return out;
}

}  // namespace quorvil::core
