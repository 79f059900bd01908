/*
 * Makes, fills and reads the folders tests work in. TempDir owns its folder from constructor to
 * destructor, while the free functions work on whatever path they are given. Files are written and
 * read as plain bytes, and folder_entries takes the content of regular files from read_file.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace quorvil::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  // mkdtemp writes the chosen name over the X's, so it needs a string of its own to change.
  std::string pattern = (parent / "quorvil-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = std::filesystem::canonical(pattern);
}

std::filesystem::path memory_backed_parent() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

bool write_fresh_whole_file(const std::filesystem::path& path, const std::string& content) {
  std::string written = (path.parent_path().parent_path() / ".whole-file-XXXXXX").string();
  const int fd = ::mkstemp(written.data());
  if (fd < 0) return false;
  const bool whole = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  const bool closed = ::close(fd) == 0;
  // link refuses a name that exists, where a rename would replace it. It also needs both folders
  // on one file system.
  const bool linked = whole && closed && ::link(written.c_str(), path.c_str()) == 0;
  (void)::unlink(written.c_str());
  return linked;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  // At once into a string of the file's size, where a string stream grown as it filled copied
  // a 50 MB file several times over; then whatever follows, for a file that tells no size.
  std::error_code ec;
  if (const auto size = std::filesystem::file_size(path, ec); !ec && size > 0) {
    text.resize(size);
    in.read(text.data(), static_cast<std::streamsize>(size));
    // Cut to what was really read, in case the file shrank after its size was taken.
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  // The last, short read fails but still has a count: 100,000 bytes of unknown size come as 65,536
  // and then 34,464.
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<std::size_t>(in.gcount()));
  return text;
}

std::map<std::string, std::string> folder_entries(const std::filesystem::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    auto name = std::filesystem::relative(entry.path(), folder).string();
    // The type of the entry itself, so a link to a file is listed as a link and not read through.
    const auto type = entry.symlink_status().type();
    if (type == std::filesystem::file_type::regular) {
      entries[name] = read_file(entry.path());
    } else if (type == std::filesystem::file_type::directory) {
      entries[name + "/"] = "";
    } else {
      entries[name] = "type " + std::to_string(static_cast<int>(type));
    }
  }
  return entries;
}

}  // namespace quorvil::testing
