// Reading a zip archive held in memory: its entries from the central directory and the
// contents of each (stored or deflated, checked against the recorded CRC and size). Archives
// that span disks, need ZIP64 or are encrypted are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::core {

struct ZipEntry {
  std::string name;  // as stored, "/" separated; a folder ends with "/"
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint32_t local_header_offset = 0;
  // The Unix file type and permission bits, when the archive was made on Unix; else 0.
  std::uint32_t unix_mode = 0;
  bool encrypted = false;

  bool is_folder() const { return name.ends_with('/'); }
  bool is_symlink() const;
};

Result<std::vector<ZipEntry>> read_zip_entries(std::string_view archive);
Result<std::string> read_zip_entry(std::string_view archive, const ZipEntry& entry);

}  // namespace quorvil::core
