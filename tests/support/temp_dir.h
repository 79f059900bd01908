// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace quorvil::testing {

class TempDir {
 public:
  TempDir();
  // A fresh folder inside `parent`.
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// Memory-backed /dev/shm when the machine has it, else the temporary folder: for tests whose
// many flushes to the device are not what they test.
std::filesystem::path memory_backed_parent();

void write_file(const std::filesystem::path& path, const std::string& content);
// Writes `content` as a new file (0600) at `path` that appears whole, as a program watching for
// it needs: written in the folder above `path`'s own, then linked in under its name; false when
// a file of that name is there already or a step failed.
bool write_fresh_whole_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);
// Every entry below `folder` by its relative path: a file with its bytes, a folder (its name
// ending in '/') and anything else (a socket, a link) with its type, to prove that something
// left a folder as it found it.
std::map<std::string, std::string> folder_entries(const std::filesystem::path& folder);

}  // namespace quorvil::testing
