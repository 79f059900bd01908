#include "core/zip_writer.h"

#include <zlib.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace quorvil::core {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kDirectorySignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint16_t kVersion = 20;  // deflate
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kMidnight = 0;
constexpr std::uint16_t kFirstOfJanuary1980 = (0 << 9) | (1 << 5) | 1;
constexpr std::uint64_t kMaxField = std::numeric_limits<std::uint32_t>::max();

void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

// Each thread keeps its deflater from entry to entry: setting one up allocates about 256 KiB,
// more than deflating a small entry costs (a recording's speaker archive writes one twice a
// second). A reset one gives the same bytes as a new one.
struct ThreadDeflater {
  z_stream stream{};
  bool ready = false;
  ~ThreadDeflater() {
    if (ready) deflateEnd(&stream);
  }
};

Result<std::string> deflate_raw(std::string_view data) {
  thread_local ThreadDeflater deflater;
  z_stream& stream = deflater.stream;
  if (!deflater.ready) {
    stream = z_stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return fail("cannot start deflating");
    }
    deflater.ready = true;
  } else if (deflateReset(&stream) != Z_OK) {
    return fail("cannot start deflating");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  if (status != Z_STREAM_END) return fail("cannot deflate a zip entry");
  out.resize(stream.total_out);
  return out;
}

struct WrittenEntry {
  std::string_view name;
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

// The fields local headers and directory entries share, from "version needed" to the name length.
void put_common_fields(std::string& out, const WrittenEntry& entry) {
  put16(out, kVersion);
  put16(out, 0);  // flags
  put16(out, kDeflated);
  put16(out, kMidnight);
  put16(out, kFirstOfJanuary1980);
  put32(out, entry.crc);
  put32(out, entry.compressed_size);
  put32(out, entry.size);
  put16(out, static_cast<std::uint16_t>(entry.name.size()));
}

}  // namespace

Result<std::string> write_zip_archive(std::span<const ZipSource> entries) {
  if (entries.size() >= std::numeric_limits<std::uint16_t>::max()) return fail("too many zip entries");
  std::string out;
  std::vector<WrittenEntry> written;
  written.reserve(entries.size());
  for (const ZipSource& source : entries) {
    if (source.name.empty() || source.name.size() > std::numeric_limits<std::uint16_t>::max()) {
      return fail("invalid zip entry name");
    }
    if (source.content.size() > kMaxField || source.content.size() > std::numeric_limits<uInt>::max()) {
      return fail("zip entry too large: " + std::string(source.name));
    }
    const std::string compressed = QV_TRY(deflate_raw(source.content));
    if (out.size() > kMaxField || compressed.size() > kMaxField) return fail("zip archive too large");
    WrittenEntry entry{source.name,
                       static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(source.content.data()),
                                                        static_cast<uInt>(source.content.size()))),
                       static_cast<std::uint32_t>(compressed.size()), static_cast<std::uint32_t>(source.content.size()),
                       static_cast<std::uint32_t>(out.size())};
    put32(out, kLocalHeaderSignature);
    put_common_fields(out, entry);
    put16(out, 0);  // extra field length
    out += source.name;
    out += compressed;
    written.push_back(entry);
  }
  const std::size_t directory_offset = out.size();
  for (const WrittenEntry& entry : written) {
    put32(out, kDirectorySignature);
    put16(out, kVersion);  // made by: MS-DOS attributes
    put_common_fields(out, entry);
    put16(out, 0);  // extra field length
    put16(out, 0);  // comment length
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, entry.offset);
    out += entry.name;
  }
  const std::size_t directory_size = out.size() - directory_offset;
  if (directory_offset > kMaxField || directory_size > kMaxField) return fail("zip archive too large");
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(written.size()));
  put16(out, static_cast<std::uint16_t>(written.size()));
  put32(out, static_cast<std::uint32_t>(directory_size));
  put32(out, static_cast<std::uint32_t>(directory_offset));
  put16(out, 0);  // comment length
  return out;
}

}  // namespace quorvil::core
