#include "selfcheck/contained_paths.h"

#include <algorithm>
#include <system_error>

namespace quorvil::selfcheck {
namespace fs = std::filesystem;

bool starts_with_components(const fs::path& path, const fs::path& root) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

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
  return starts_with_components(canonical, "/usr") && !starts_with_components(canonical, "/usr/local");
}

}  // namespace quorvil::selfcheck
