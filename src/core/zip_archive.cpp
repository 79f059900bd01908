#include "core/zip_archive.h"

#include <sys/stat.h>
#include <zlib.h>

#include <fmt/format.h>

namespace quorvil::core {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::uint8_t kMadeOnUnix = 3;

std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(u16_at(bytes, at)) | (static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16);
}

Result<std::string> inflate_raw(std::string_view data, std::uint32_t size) {
  std::string out(size, '\0');
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return fail("cannot start inflating");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  const uLong produced = stream.total_out;
  inflateEnd(&stream);
  if (status != Z_STREAM_END || produced != size) return fail("corrupt deflated data");
  return out;
}

}  // namespace

bool ZipEntry::is_symlink() const { return S_ISLNK(unix_mode); }

Result<std::vector<ZipEntry>> read_zip_entries(std::string_view archive) {
  if (archive.size() < kEndOfDirectorySize) return fail("not a zip archive");
  std::size_t end = archive.size() - kEndOfDirectorySize;
  const std::size_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
  while (u32_at(archive, end) != kEndOfDirectory) {
    if (end == lowest) return fail("not a zip archive");
    --end;
  }
  if (u16_at(archive, end + 4) != 0 || u16_at(archive, end + 6) != 0)
    return fail("archives on several disks are not read");
  const std::uint16_t count = u16_at(archive, end + 10);
  const std::uint32_t directory_size = u32_at(archive, end + 12);
  const std::uint32_t directory_offset = u32_at(archive, end + 16);
  if (count == 0xFFFF || directory_offset == 0xFFFFFFFF) return fail("ZIP64 archives are not read");
  if (static_cast<std::uint64_t>(directory_offset) + directory_size > end) return fail("corrupt central directory");

  std::vector<ZipEntry> entries;
  std::size_t at = directory_offset;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (at + 46 > end || u32_at(archive, at) != kDirectoryEntry) return fail("corrupt central directory");
    ZipEntry entry;
    const std::uint8_t made_on = static_cast<std::uint8_t>(u16_at(archive, at + 4) >> 8);
    entry.encrypted = (u16_at(archive, at + 8) & 1) != 0;
    entry.method = u16_at(archive, at + 10);
    entry.crc = u32_at(archive, at + 16);
    entry.compressed_size = u32_at(archive, at + 20);
    entry.size = u32_at(archive, at + 24);
    const std::size_t name_length = u16_at(archive, at + 28);
    const std::size_t extra_length = u16_at(archive, at + 30);
    const std::size_t comment_length = u16_at(archive, at + 32);
    if (made_on == kMadeOnUnix) entry.unix_mode = u32_at(archive, at + 38) >> 16;
    entry.local_header_offset = u32_at(archive, at + 42);
    if (at + 46 + name_length > end) return fail("corrupt central directory");
    entry.name = std::string(archive.substr(at + 46, name_length));
    if (entry.compressed_size == 0xFFFFFFFF || entry.size == 0xFFFFFFFF || entry.local_header_offset == 0xFFFFFFFF) {
      return fail("ZIP64 archives are not read");
    }
    entries.push_back(std::move(entry));
    at += 46 + name_length + extra_length + comment_length;
  }
  return entries;
}

Result<std::string> read_zip_entry(std::string_view archive, const ZipEntry& entry) {
  if (entry.encrypted) return fail(fmt::format("{}: encrypted entries are not read", entry.name));
  const std::size_t header = entry.local_header_offset;
  if (header + 30 > archive.size() || u32_at(archive, header) != kLocalHeader) {
    return fail(fmt::format("{}: corrupt local header", entry.name));
  }
  const std::size_t data_at = header + 30 + u16_at(archive, header + 26) + u16_at(archive, header + 28);
  if (data_at + entry.compressed_size > archive.size()) return fail(fmt::format("{}: truncated data", entry.name));
  const std::string_view data = archive.substr(data_at, entry.compressed_size);
  std::string content;
  if (entry.method == 0) {
    if (entry.compressed_size != entry.size) return fail(fmt::format("{}: corrupt stored data", entry.name));
    content = std::string(data);
  } else if (entry.method == 8) {
    auto inflated = inflate_raw(data, entry.size);
    if (!inflated) return fail(fmt::format("{}: {}", entry.name, inflated.error().message));
    content = std::move(*inflated);
  } else {
    return fail(fmt::format("{}: compression method {} is not read", entry.name, entry.method));
  }
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
  if (crc != entry.crc) return fail(fmt::format("{}: checksum mismatch", entry.name));
  return content;
}

}  // namespace quorvil::core
