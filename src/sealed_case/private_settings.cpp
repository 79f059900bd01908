/*
 * Resolves, creates and reads the settings file of a run confined to its own root. Resolution
 * first proves that the process environment points into the root, then builds the folder chain
 * level by level, and last examines the file itself. Reading is a separate step that takes a path
 * and maps the bounded reader's refusals to settings codes. Failures come back as codes, and
 * folders made before a failure are left in place.
 */
#include "sealed_case/private_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/environment.h"
#include "core/path_components.h"
#include "core/paths.h"
#include "storage/bounded_file_read.h"
#include "sealed_case/ui_check_root_marker.h"

namespace quorvil::sealed_case {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kHomeRequired = "settings_private_home_required";
constexpr std::string_view kCreateFailed = "settings_private_directory_create_failed";
constexpr std::string_view kFileInvalid = "settings_private_file_invalid";

std::unexpected<core::Error> settings_failure(std::string_view code) { return core::fail(std::string(code)); }

// An unset variable counts as a mismatch, so a fallback location is not accepted in its place.
bool environment_names(const char* variable, const fs::path& expected) {
  const auto value = core::environment_variable(variable);
  return value && core::same_components(fs::path(*value), expected);
}

std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    // Iterating a path with a trailing separator ends in an empty part; dropping it makes
    // "/r/data/" and "/r/data" give the same list, which the prefix comparison needs.
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// The names of `folder` after those of `base`; none when `folder` does not begin with `base` or
// the rest holds anything but plain names ("." or "..", say).
std::optional<std::vector<fs::path>> remainder_after(const fs::path& base, const fs::path& folder) {
  const auto head = components(base);
  auto parts = components(folder);
  // The size test must come first, because the three-iterator std::equal would read past the end
  // of a shorter folder. With base "/r/data" and folder "/r/data/Quorvil", the remainder is the
  // single name "Quorvil".
  if (parts.size() < head.size() || !std::equal(head.begin(), head.end(), parts.begin())) return std::nullopt;
  parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(head.size()));
  for (const auto& part : parts) {
    if (part == "." || part == ".." || part.has_root_path()) return std::nullopt;
  }
  return parts;
}

// One level: made when missing, then a folder seen without following a link at its own
// canonical path.
core::Status ensure_level(const fs::path& current) {
  struct stat info {};
  if (::lstat(current.c_str(), &info) != 0) {
    // Only a missing entry may be created; another lstat error, such as denied access, leaves the
    // level unknown and ends the walk.
    if (errno != ENOENT) return settings_failure(kHomeRequired);
    if (::mkdir(current.c_str(), 0700) != 0) return settings_failure(kCreateFailed);
  }
  // Examined again whether the level was found or just made, since mkdir succeeding says nothing
  // about what lies at the path afterwards. lstat reports a link as a link, so a link to a folder
  // fails the folder test.
  if (::lstat(current.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return settings_failure(kHomeRequired);
  if (!core::canonical_as_given(current)) return settings_failure(kHomeRequired);
  return core::ok();
}

}  // namespace

core::Status ensure_private_settings_dirs(const fs::path& base, const fs::path& app_folder) {
  // The base must already be canonical and is not created here; creation starts with the first
  // name below it.
  if (!core::canonical_as_given(base)) return settings_failure(kHomeRequired);
  struct stat info {};
  if (::lstat(base.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return settings_failure(kHomeRequired);
  auto rest = remainder_after(base, app_folder);
  if (!rest) return settings_failure(kHomeRequired);
  fs::path current = base;
  for (const auto& name : *rest) {
    // Parents are verified before their children, so mkdir is not reached beneath a level that was
    // refused.
    current /= name;
    if (auto level = ensure_level(current); !level) return level;
  }
  return core::ok();
}

core::Result<fs::path> resolve_private_settings_file(const fs::path& root) {
  const fs::path home = root / "home";
  const fs::path data = root / "data";
  // All of these conditions come before the first mkdir, so a process set up for another root is
  // refused without changing the disk.
  if (!is_standalone_ui_root(root) || !core::canonical_as_given(root) || !core::canonical_as_given(home) ||
      !environment_names("HOME", home) || !core::working_directory_is(root) || !environment_names("XDG_DATA_HOME", data)) {
    return settings_failure(kHomeRequired);
  }
  const auto app_folder = core::base_folder(core::BaseFolder::AppSupport);
  // The folder the program itself would use must match the one built from the root; otherwise the
  // path returned here and the one the program saves to could differ.
  if (!app_folder || !core::same_components(*app_folder, data / core::kProductFolderName)) return settings_failure(kHomeRequired);
  if (auto made = ensure_private_settings_dirs(data, data / core::kProductFolderName); !made) {
    return std::unexpected(made.error());
  }
  const fs::path file = data / core::kProductFolderName / "config.json";
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) {
    // A missing file is a success, because the caller needs the path before the first save. A
    // dangling link does not end up here: lstat finds the link itself, and the regular-file test
    // refuses it.
    if (errno == ENOENT) return file;
    return settings_failure(kFileInvalid);
  }
  if (!S_ISREG(info.st_mode)) return settings_failure(kFileInvalid);
  return file;
}

core::Result<std::string> read_private_file(const fs::path& path) {
  auto bytes = storage::read_bounded_regular_file(path, kPrivateFileLimit);
  if (bytes && !bytes->empty()) return std::move(*bytes);
  // The read succeeded but gave zero bytes, which is refused as invalid, not reported as missing.
  if (bytes) return settings_failure(kFileInvalid);
  switch (bytes.error()) {
    case storage::BoundedReadRefusal::Missing:
      return settings_failure("settings_private_file_missing");
    case storage::BoundedReadRefusal::Changed:
      return settings_failure("settings_private_file_changed");
    case storage::BoundedReadRefusal::NotRegular:
    case storage::BoundedReadRefusal::TooLarge:
    case storage::BoundedReadRefusal::Unreadable:
      break;
  }
  return settings_failure(kFileInvalid);
}

}  // namespace quorvil::sealed_case
