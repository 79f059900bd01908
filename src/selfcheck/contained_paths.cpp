/*
 * Resolves paths with fs::canonical before comparing them component by component, so a link is
 * judged by where it leads and a path that does not exist is refused.
 */
#include "selfcheck/contained_paths.h"

#include <system_error>

#include "sidecars/runtime_discovery.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;

bool is_path_within(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  fs::path canonical_path = fs::canonical(path, ec);
  if (ec) return false;
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return false;
  return starts_with_components(canonical_path, canonical_root);
}

bool is_copy_runtime_path(const fs::path& path, const fs::path& copy) {
  if (is_path_within(path, copy)) return true;
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return false;
  // For example, /usr/bin/python3 passes when it resolves to a file under /usr/bin, but not when
  // it is a link into /usr/local.
  return starts_with_components(canonical, "/usr") && !starts_with_components(canonical, "/usr/local");
}

bool runtime_contained(const fs::path& copy) {
  const auto python = sidecars::find_bundled_python();
  const auto resources = sidecars::find_resources_dir();
  return !copy.empty() && python && resources && is_copy_runtime_path(*python, copy) &&
         is_path_within(*resources, copy);
}

}  // namespace quorvil::selfcheck
