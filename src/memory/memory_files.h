// The file operations of the memory store, behind one seam, so that the change protocol can
// be stopped after any write and the next load judged (tests), while the program uses the
// real disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "memory/memory_issue.h"

namespace quorvil::memory {

class MemoryFiles {
 public:
  virtual ~MemoryFiles() = default;
  virtual MemoryResult<std::optional<std::string>> read(const std::filesystem::path& path, std::uint64_t limit) = 0;
  virtual MemoryResult<void> replace(const std::filesystem::path& path, std::string_view bytes) = 0;
};

// read_limited_file and replace_memory_file.
MemoryFiles& disk_memory_files();

}  // namespace quorvil::memory
