/*
 * Picks a parent folder, creates what is missing and returns the path only once the checks pass;
 * the runtime folder is taken as it is, while the fallback parent is checked like the folder
 * itself.
 */
#include "core/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/paths.h"

namespace quorvil::core {
namespace {

namespace fs = std::filesystem;

// Makes the folder when it is missing, then proves it is a real folder of this user's alone.
Status ensure_private(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
  struct stat status{};
  // lstat looks at a link itself, so a link to a folder fails the next test.
  if (::lstat(folder.c_str(), &status) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(status.st_mode)) return fail(folder.string() + " is not a folder");
  if (status.st_uid != ::geteuid()) return fail(folder.string() + " belongs to another user");
  // Mode 0750 & 077 leaves 050, so such a folder is narrowed to 0700 here.
  if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return fail(std::strerror(errno));
  return {};
}

}  // namespace

Result<fs::path> private_user_folder(std::string_view name) {
  fs::path parent;
  if (auto runtime = base_folder(BaseFolder::Runtime)) {
    parent = *runtime;
  } else {
    std::error_code ec;
    parent = fs::temp_directory_path(ec);
    if (ec) parent = "/tmp";
    parent /= "quorvil-" + std::to_string(::geteuid());
    QV_TRY(ensure_private(parent));
  }
  fs::path folder = parent / std::string(name);
  QV_TRY(ensure_private(folder));
  return folder;
}

}  // namespace quorvil::core
