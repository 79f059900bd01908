/*
 * Decides whether a set of chosen paths is exactly the expected part of the five check inputs.
 * Each chosen path must pass a file check, then both sides are sorted and compared as lists.
 */
#include "host/native_import_selection.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

namespace quorvil::host {
namespace {

namespace fs = std::filesystem;

// The path itself when it names a regular file (not a link) and is already canonical.
std::optional<fs::path> canonical_regular_file(const std::string& selected) {
  const fs::path path(selected);
  struct stat entry {};
  // lstat does not follow a link in the last component; the comparison with the canonical path
  // then refuses links in parent folders, ".." and relative paths.
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return std::nullopt;
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error || canonical != path) return std::nullopt;
  return path;
}

}  // namespace

std::array<fs::path, 5> native_input_paths(const fs::path& root) {
  std::array<fs::path, 5> paths;
  for (std::size_t i = 0; i < paths.size(); ++i) paths[i] = root / kNativeInputsFolder / fs::path(kNativeInputNames[i]);
  return paths;
}

bool is_native_import_fixture_selection(const fs::path& root, std::span<const std::string> selected,
                                        std::span<const std::size_t> expected) {
  const auto inputs = native_input_paths(root);
  if (selected.size() != expected.size()) return false;
  std::vector<fs::path> kept;
  for (const auto& path : selected) {
    auto canonical = canonical_regular_file(path);
    if (!canonical) return false;
    kept.push_back(std::move(*canonical));
  }
  std::vector<fs::path> wanted;
  for (const std::size_t index : expected) {
    if (index >= inputs.size()) return false;
    wanted.push_back(inputs[index]);
  }
  std::ranges::sort(kept);
  std::ranges::sort(wanted);
  // Sorting removes the order: inputs 3 and 1 match an `expected` of {1, 3}. The neighbour test
  // matters when `expected` repeats an index, since {2, 2} would otherwise accept the same file
  // twice. Two empty lists match.
  return kept == wanted && std::ranges::adjacent_find(kept) == kept.end();
}

}  // namespace quorvil::host
