#include "desktop/install_location.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "core/desktop_exec.h"
#include "core/json.h"
#include "shell/desktop_entry.h"

namespace quorvil::desktop {
namespace {

namespace fs = std::filesystem;

// The desktop entry beside `<root>/bin/quorvil` starts exactly that file.
bool desktop_entry_names(const fs::path& candidate) {
  const auto root = candidate.parent_path().parent_path();
  auto text = core::read_text_file(root / "share" / "applications" / shell::kDesktopEntryName);
  if (!text) return false;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("Exec=")) continue;
    const auto program = core::desktop_exec_program(std::string_view(line).substr(5));
    return program && fs::path(*program) == candidate;
  }
  return false;
}

}  // namespace

core::Result<bool> is_read_only_volume(const fs::path& path) {
  const auto& text = path.native();
  if (text.find('\0') != std::string::npos) return core::fail("path contains a zero byte");
  struct statvfs facts {};
  if (::statvfs(text.c_str(), &facts) != 0) return core::fail(std::strerror(errno));
  return (facts.f_flag & ST_RDONLY) != 0;
}

bool is_usable_installed_copy(const fs::path& candidate) {
  std::error_code ec;
  if (!candidate.is_absolute() || !fs::is_regular_file(candidate, ec)) return false;
  if (::access(candidate.c_str(), X_OK) != 0) return false;
  auto read_only = is_read_only_volume(candidate);
  if (!read_only || *read_only) return false;
  return desktop_entry_names(candidate);
}

std::optional<fs::path> find_installed_copy(const std::vector<fs::path>& candidates) {
  for (const auto& candidate : candidates) {
    if (is_usable_installed_copy(candidate)) return candidate;
  }
  return std::nullopt;
}

core::Result<UpdateInstallLocation> update_install_location(const fs::path& executable,
                                                            const std::vector<fs::path>& candidates) {
  if (!QV_TRY(is_read_only_volume(executable))) return UpdateInstallLocation::Ready;
  if (find_installed_copy(candidates)) return UpdateInstallLocation::InstalledCopy;
  return UpdateInstallLocation::InstallFirst;
}

core::Result<fs::path> resolve_installed_copy_target(const fs::path& executable, const std::vector<fs::path>& candidates) {
  if (!QV_TRY(is_read_only_volume(executable))) return core::fail(std::string(kUpdatesInPlace));
  if (auto copy = find_installed_copy(candidates)) return *copy;
  return core::fail(std::string(kInstalledCopyMissing));
}

core::Result<UpdateInstallLocation> get_update_install_location() {
  return update_install_location(kRunningExecutable, installed_copy_candidates());
}

core::Result<fs::path> resolve_installed_copy_target() {
  return resolve_installed_copy_target(kRunningExecutable, installed_copy_candidates());
}

}  // namespace quorvil::desktop
