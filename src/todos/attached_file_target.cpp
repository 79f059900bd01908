/*
 * Matches file names as text under two sets of rules, chosen by `is_drive_or_share_path`: drive
 * and share paths treat both slashes as separators and ignore case in names, other paths split at
 * "/" only and compare exactly. The normalized form serves as a key for spotting duplicates, while
 * results keep the spelling they came with.
 */
#include "todos/attached_file_target.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/unicode_case.h"

namespace quorvil::todos {

bool is_drive_or_share_path(std::string_view path) {
  if (path.size() < 2 || path.front() == '/') return false;
  if (path[0] == '\\' && path[1] == '\\') return true;
  const char first = path[0];
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  return letter && path[1] == ':';
}

// `C:\docs\a.txt` becomes `C:/docs/a.txt`, but `/docs/a\b.txt` stays, since a backslash is an
// ordinary character in a POSIX name.
std::string normalize_path_separators(std::string_view path) {
  std::string out(path);
  if (is_drive_or_share_path(path)) std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// A path that ends in a separator gives an empty name.
std::string path_file_name(std::string_view path) {
  const auto separator = is_drive_or_share_path(path) ? path.find_last_of("/\\") : path.rfind('/');
  if (separator == std::string_view::npos) return std::string(path);
  return std::string(path.substr(separator + 1));
}

core::Result<std::string> resolve_attached_file_target(std::string_view target,
                                                       const std::vector<std::string>& attached) {
  if (target.find('/') != std::string_view::npos || is_drive_or_share_path(target)) return std::string(target);
  std::vector<std::string> keys;
  const std::string* first = nullptr;
  for (const auto& path : attached) {
    const std::string name = path_file_name(path);
    // The attached path, not the target, decides how case is treated.
    const bool same = is_drive_or_share_path(path) ? core::equal_ignoring_case(name, target) : name == target;
    if (!same) continue;
    auto key = normalize_path_separators(path);
    // `C:\a\x.doc` and `C:/a/x.doc` are one file, so listing both does not make the name
    // ambiguous.
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    if (!first) first = &path;
  }
  if (keys.size() > 1) {
    return core::fail(fmt::format("Ambiguous file target '{}': use its full attached path", target));
  }
  return first ? *first : std::string(target);
}

core::Result<std::vector<std::string>> resolve_todo_target_files(const std::optional<std::vector<std::string>>& declared,
                                                                 const std::vector<std::string>& attached) {
  std::vector<std::string> kept;
  if (!declared) return kept;
  std::vector<std::string> seen;
  for (const auto& target : *declared) {
    auto resolved = resolve_attached_file_target(target, attached);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // The key is taken after resolution, so a bare name and the full path it stands for count as
    // one. Only separators are evened out: paths that differ in case are both kept.
    auto key = normalize_path_separators(*resolved);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    kept.push_back(std::move(*resolved));
  }
  return kept;
}

}  // namespace quorvil::todos
