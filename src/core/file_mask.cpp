#include "core/file_mask.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorvil::core {
namespace {

constexpr int kNotAdopted = -1;
std::atomic<int> g_person_mask{kNotAdopted};

// The process's mask read without changing it (the kernel's "Umask:" line), 022 when the line
// cannot be read.
mode_t current_mask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    try {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    } catch (const std::exception&) {
      break;
    }
  }
  return 022;
}

}  // namespace

void adopt_private_file_mask() {
  if (g_person_mask.load() != kNotAdopted) return;
  const mode_t person = ::umask(kPrivateFileMask);
  g_person_mask.store(static_cast<int>(person & 0777));
}

mode_t person_file_mask() {
  const int person = g_person_mask.load();
  return person == kNotAdopted ? current_mask() : static_cast<mode_t>(person);
}

mode_t person_file_mode() { return 0666 & ~person_file_mask(); }

mode_t person_folder_mode() { return 0777 & ~person_file_mask(); }

std::vector<std::string> with_person_mask(std::vector<std::string> argv) {
  std::vector<std::string> wrapped{"/bin/sh", "-c", fmt::format("umask {:03o} && exec \"$@\"", person_file_mask()), "sh"};
  wrapped.insert(wrapped.end(), std::make_move_iterator(argv.begin()), std::make_move_iterator(argv.end()));
  return wrapped;
}

std::error_code create_person_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (auto path = folder; !path.empty() && !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
       path = path.parent_path()) {
    missing.push_back(path);
    if (path == path.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    if (::chmod(it->c_str(), person_folder_mode()) != 0) return {errno, std::generic_category()};
  }
  if (!std::filesystem::is_directory(folder, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace quorvil::core
