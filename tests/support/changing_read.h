// A file system seam that changes a file at the first read of any file, as a writer racing the
// reader would: the reader's second look at the file then finds it changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "storage/file_system_seam.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

class ChangingRead : public storage::FileSystemSeam {
 public:
  // At the first read, `file` is written anew with `contents`.
  ChangingRead(std::filesystem::path file, std::string contents)
      : m_file(std::move(file)), m_contents(std::move(contents)) {}

  std::expected<std::size_t, std::error_code> read_at(int fd, std::uint64_t offset,
                                                      std::span<std::uint8_t> buffer) override {
    if (!m_changed) {
      m_changed = true;
      write_file(m_file, m_contents);
    }
    return storage::FileSystemSeam::read_at(fd, offset, buffer);
  }

 private:
  std::filesystem::path m_file;
  std::string m_contents;
  bool m_changed = false;
};

}  // namespace quorvil::testing
