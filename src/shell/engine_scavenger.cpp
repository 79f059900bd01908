#include "shell/engine_scavenger.h"

#include <dlfcn.h>

#include <system_error>

namespace quorvil::shell {

bool slow_engine_scavenger() {
  auto* period = static_cast<double*>(::dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"));
  // The engine ships periods of a few to a hundred and some milliseconds: anything else is not
  // the variable this expects, and is not written.
  if (period == nullptr || !(*period > 0 && *period <= kEngineScavengerPeriodMs)) return false;
  *period = kEngineScavengerPeriodMs;
  return true;
}

std::optional<std::filesystem::path> web_extension_folder(const std::filesystem::path& exe_folder) {
  for (const auto& folder : {exe_folder / "web-extensions", exe_folder.parent_path() / "lib" / "quorvil" / "web-extensions"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder / kWebExtensionFile, ec)) return folder;
  }
  return std::nullopt;
}

}  // namespace quorvil::shell
