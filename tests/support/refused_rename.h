// A disk that refuses, once, the first replacement of a file of one name ("no space left"); every
// other operation is the real one.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "storage/file_system_seam.h"

namespace quorvil::testing {

class RefusedRenameOnce : public storage::FileSystemSeam {
 public:
  explicit RefusedRenameOnce(std::string file_name) : m_file_name(std::move(file_name)) {}
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (to.filename() == m_file_name && !m_refused) {
      m_refused = true;
      return std::make_error_code(std::errc::no_space_on_device);
    }
    return storage::FileSystemSeam::rename(from, to);
  }

 private:
  std::string m_file_name;
  bool m_refused = false;
};

}  // namespace quorvil::testing
