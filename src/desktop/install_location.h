// Where this copy of the program runs from, for updates: a copy on a writable file system can
// update in place; one on a read-only medium (an AppImage mount, a read-only disk) hands over
// to an installed copy, or asks to be installed first.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/record.h"

namespace quorvil::desktop {

enum class UpdateInstallLocation { Ready, InstalledCopy, InstallFirst };
constexpr auto json_variants(UpdateInstallLocation) {
  return core::variants<UpdateInstallLocation>("UpdateInstallLocation",
                                               {{UpdateInstallLocation::Ready, "ready"},
                                                {UpdateInstallLocation::InstalledCopy, "installedCopy"},
                                                {UpdateInstallLocation::InstallFirst, "installFirst"}});
}

inline constexpr std::string_view kUpdatesInPlace = "This copy of Quorvil can update in place";
inline constexpr std::string_view kInstalledCopyMissing = "Could not find the installed Quorvil app in Applications";

// The running executable, as the kernel links it.
inline constexpr const char* kRunningExecutable = "/proc/self/exe";

// The read-only flag of the file system holding `path` (statvfs); the system's text on failure.
core::Result<bool> is_read_only_volume(const std::filesystem::path& path);

// This build's install prefix's bin/quorvil, then ~/.local/bin/quorvil (when HOME is set).
std::vector<std::filesystem::path> installed_copy_candidates();
// A regular executable file on a writable file system, with the program's desktop entry in
// share/applications beside its bin folder naming it in its Exec key.
bool is_usable_installed_copy(const std::filesystem::path& candidate);
std::optional<std::filesystem::path> find_installed_copy(const std::vector<std::filesystem::path>& candidates);

// "ready" for a writable `executable`, else "installedCopy" or "installFirst".
core::Result<UpdateInstallLocation> update_install_location(const std::filesystem::path& executable,
                                                            const std::vector<std::filesystem::path>& candidates);
// The installed copy to start instead of a read-only `executable`.
core::Result<std::filesystem::path> resolve_installed_copy_target(const std::filesystem::path& executable,
                                                                  const std::vector<std::filesystem::path>& candidates);

// The two above for the running executable and this build's candidates.
core::Result<UpdateInstallLocation> get_update_install_location();
core::Result<std::filesystem::path> resolve_installed_copy_target();

}  // namespace quorvil::desktop
