/*
 * Turns the bytes of a WAV file into float samples by walking its chunks in order. The format
 * chunk has to come before the data chunk, because its fields decide how the data is decoded.
 * Parsing ends at the first data chunk, and chunks of other kinds are stepped over. Reading from
 * disk loads the whole file into memory, hands it to the same parser and puts the path in front of
 * its error.
 */
#include "platform/audio/fake/wav_file.h"

#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace quorvil::platform::audio::fake {
namespace {

// The caller must have checked that four bytes exist at `at`. Each byte goes through unsigned char
// first: where char is signed, 0x80 would otherwise widen to 0xFFFFFF80 and overwrite the higher
// bytes.
std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace

core::Result<WavAudio> parse_wav(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
    return core::fail("not a WAV file");
  }
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  bool have_format = false;
  // The first chunk follows the 12-byte RIFF header, whose own size field is not checked.
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    auto id = bytes.substr(at, 4);
    std::size_t size = le32(bytes, at + 4);
    std::size_t body = at + 8;
    // The loop condition keeps body within the file, so this subtraction cannot wrap around.
    if (size > bytes.size() - body) {
      // A data chunk cut short (a recording that did not finish its header) keeps what exists.
      if (id != "data") return core::fail("WAV chunk runs past the end of the file");
      size = bytes.size() - body;
    }
    if (id == "fmt ") {
      if (size < 16) return core::fail("WAV format chunk too short");
      format = le16(bytes, body);
      channels = le16(bytes, body + 2);
      rate = le32(bytes, body + 4);
      bits = le16(bytes, body + 14);
      if (format == 0xFFFE && size >= 26) format = le16(bytes, body + 24);  // extensible: sub-format tag
      have_format = true;
    } else if (id == "data") {
      if (!have_format) return core::fail("WAV data before its format");
      if (channels == 0 || rate == 0) return core::fail("WAV format without channels or rate");
      WavAudio audio;
      audio.sample_rate = rate;
      audio.channels = channels;
      auto data = bytes.substr(body, size);
      if (format == 1 && bits == 16) {
        audio.samples.reserve(data.size() / 2);
        // An odd last byte is dropped. Dividing by 32768 maps -32768 to -1.0 and 32767 to just
        // under 1.0.
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
          audio.samples.push_back(static_cast<float>(static_cast<std::int16_t>(le16(data, i))) / 32768.0f);
        }
      } else if (format == 3 && bits == 32) {
        // Bytes beyond the last whole float are dropped: 10 bytes give 2 samples. The copy goes
        // through memcpy because the chunk may start at an address not aligned for float.
        audio.samples.resize(data.size() / 4);
        std::memcpy(audio.samples.data(), data.data(), audio.samples.size() * 4);
      } else {
        return core::fail(fmt::format("unsupported WAV encoding (format {}, {} bits)", format, bits));
      }
      return audio;
    }
    // Chunks are padded to an even length that their size leaves out: a 5-byte body at 20 puts the
    // next chunk at 26.
    at = body + size + (size & 1);
  }
  return core::fail("WAV file without audio data");
}

core::Result<WavAudio> read_wav_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return core::fail(fmt::format("cannot open {}", path.string()));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  auto parsed = parse_wav(buffer.str());
  if (!parsed) return core::fail(fmt::format("{}: {}", path.string(), parsed.error().message));
  return parsed;
}

}  // namespace quorvil::platform::audio::fake
