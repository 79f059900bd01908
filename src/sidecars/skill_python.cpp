/*
 * Picks a Python interpreter by trying the environment variable, then the bundle, then a fixed
 * system path that is returned without being checked.
 */
#include "sidecars/skill_python.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "core/environment.h"
#include "core/text.h"

namespace quorvil::sidecars {
namespace {

namespace fs = std::filesystem;

bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  // The file type is tested as well because `access` with X_OK also succeeds on a folder that may
  // be searched.
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string resolve_skill_python_command(const fs::path& skills_folder) {
  auto value = core::environment_variable("QUORVIL_PYTHON_BIN");
  // An unusable value is passed over silently and the bundle is tried.
  if (value && core::is_valid_utf8(*value)) {
    const fs::path given(*value);
    if (given.is_absolute() && is_executable_file(given)) return std::move(*value);
  }
  const fs::path bundle = skills_folder.parent_path() / "python-bundle";
  for (const fs::path& candidate : {bundle / "python.exe", bundle / "bin" / "python3", bundle / "bin" / "python"}) {
    if (is_executable_file(candidate)) return candidate.string();
  }
  return "/usr/bin/python3";
}

}  // namespace quorvil::sidecars
