/*
 * Brings paths into one comparable spelling, by asking the file system for absolute paths and by
 * pure text work for drive-letter ones.
 */
#include "agent/guard_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/unicode_case.h"

namespace quorvil::agent {
namespace fs = std::filesystem;

std::optional<std::string> resolve_guard_path(std::string_view path) {
  std::string text(path);
  if (text.size() > 1 && text.ends_with("/*")) text.resize(text.size() - 2);
  if (text.empty() || text.front() != '/') return std::nullopt;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  fs::path current(text);
  std::vector<fs::path> trailing;  // innermost first
  for (;;) {
    std::error_code ec;
    fs::path canonical = fs::canonical(current, ec);
    if (!ec) {
      // With /work a link to /srv/work and nothing below it, /work/a/b collects "b", then "a"; the
      // reverse walk yields /srv/work/a/b.
      for (auto name = trailing.rbegin(); name != trailing.rend(); ++name) canonical /= *name;
      return canonical.lexically_normal().string();
    }
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return std::nullopt;
    std::error_code link_ec;
    // The link exists but its target does not. Treating its name as merely missing would hide
    // where it leads.
    if (fs::is_symlink(fs::symlink_status(current, link_ec))) return std::nullopt;
    fs::path name = current.filename();
    if (name.empty() || name == "." || name == ".." || !current.has_parent_path() || current.parent_path() == current) {
      return std::nullopt;
    }
    trailing.push_back(name);
    current = current.parent_path();
  }
}

std::string windows_path_key(std::string_view path) {
  std::string key(path);
  std::ranges::replace(key, '/', '\\');
  if (key.ends_with("\\*")) key.resize(key.size() - 2);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return core::to_lower_unicode(key);
}

}  // namespace quorvil::agent
