// Compiled apart: the install prefix is this file's own definition.
#include "desktop/install_location.h"

#include "core/environment.h"

namespace quorvil::desktop {

std::vector<std::filesystem::path> installed_copy_candidates() {
  std::vector<std::filesystem::path> candidates{std::filesystem::path(QUORVIL_INSTALL_PREFIX) / "bin" / "quorvil"};
  if (auto home = core::environment_variable("HOME"); home && !home->empty()) {
    candidates.push_back(std::filesystem::path(*home) / ".local" / "bin" / "quorvil");
  }
  return candidates;
}

}  // namespace quorvil::desktop
