/*
 * Answers questions about paths by comparing whole components rather than text, so "/a/bc" is not
 * taken to lie under "/a/b".
 */
#include "core/path_components.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

namespace quorvil::core {
namespace fs = std::filesystem;
namespace {

// A trailing "/" shows up as an empty last component; "/a/./b/" becomes "/", "a", "b". A ".." is
// kept, since dropping it could change the folder meant.
std::vector<fs::path> plain_components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  return parts;
}

}  // namespace

bool starts_with_components(const fs::path& path, const fs::path& root) {
  // The root matches when all its components are used up without a difference; an empty root
  // matches every path.
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

bool nested_either_way(const fs::path& a, const fs::path& b) {
  return starts_with_components(a, b) || starts_with_components(b, a);
}

bool same_components(const fs::path& a, const fs::path& b) { return plain_components(a) == plain_components(b); }

bool canonical_as_given(const fs::path& path) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  // A relative path gives false, since the canonical form is absolute.
  return !ec && same_components(canonical, path);
}

bool working_directory_is(const fs::path& folder) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  return !ec && same_components(cwd, folder);
}

bool is_symlink_entry(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace quorvil::core
