// A new folder of random name that only its owner may enter, gone with the object that owns
// it, and the write of a whole new file through its descriptor.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/error.h"

namespace quorvil::core {

// Owns a folder made by create_private_dir: removes it and what it holds when destroyed.
class PrivateDir {
 public:
  explicit PrivateDir(std::filesystem::path path) : m_path(std::move(path)) {}
  ~PrivateDir();
  PrivateDir(PrivateDir&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
  PrivateDir& operator=(PrivateDir&&) = delete;
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// `parent`/`prefix` followed by `random_chars` letters or digits, made with `mode`; a name
// already taken is drawn again, up to a bound after which the system's "too many temporary
// files exist" error is the answer.
Result<PrivateDir> create_private_dir(const std::filesystem::path& parent, std::string_view prefix,
                                      std::size_t random_chars, unsigned mode);

// Writes every byte to `fd` and closes it, also after a failed write; the first error.
std::error_code write_all_and_close(int fd, std::string_view bytes);

}  // namespace quorvil::core
