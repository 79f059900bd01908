/*
 * Scans a chat message line by line for slash paths and drive-letter paths, and makes the result
 * the current grants. Extraction is pure text work on code points, so a full-width stop or a curly
 * quote counts as one character. Publishing swaps the list in memory under an exclusive lock and
 * then writes the same list to disk; readers take a shared lock.
 */
#include "agent/user_path_grants.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent_home.h"
#include "agent/guard_paths.h"
#include "core/code_points.h"
#include "core/log.h"
#include "core/replace_file.h"

namespace quorvil::agent {
namespace {

constexpr std::string_view kGrantsTarget = "quorvil::agent::grants";
constexpr std::u32string_view kQuotes = U"\"'`";
constexpr std::u32string_view kPathStops = U"\"'<>`|";
// Unlike kPathStops, this set has no backtick, so a backtick inside a drive path stays and one at
// its end is trimmed as closing punctuation.
constexpr std::u32string_view kDrivePathStops = U"\"'<>|";
constexpr std::u32string_view kClosingPunctuation =
    U"!\"'),.:;>?]`}\u2019\u201D\u3001\u3002\u300B\u3011\uFF01\uFF09\uFF0C\uFF1A\uFF1B\uFF1F";

struct GrantList {
  std::shared_mutex mutex;
  std::vector<std::string> grants;
};

GrantList& grant_list() {
  static GrantList list;
  return list;
}

bool contains(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }
bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::size_t find_from(std::u32string_view line, std::size_t from, auto stops) {
  for (std::size_t i = from; i < line.size(); ++i) {
    if (stops(line[i])) return i;
  }
  return line.size();
}

// Compares the exact text and keeps the first occurrence's place, so "/a" and "/a/" are two
// grants.
void add_once(std::vector<std::string>& grants, std::string grant) {
  if (std::ranges::find(grants, grant) == grants.end()) grants.push_back(std::move(grant));
}

// A "/" may start a path only after white space, a quote or a bracket-like character, and not
// in the middle of an address or a word with slashes.
bool may_start_path(std::u32string_view line, std::size_t slash) {
  if (slash + 1 >= line.size() || core::is_unicode_whitespace(line[slash + 1]) || line[slash + 1] == U'/') return false;
  if (slash == 0) return true;
  const char32_t before = line[slash - 1];
  if (is_ascii_alnum(before) || contains(U"./:\\", before)) return false;
  // Walks back to the start of the word, or to a quote, and refuses the slash if another separator
  // comes first. In "(a/b)/c" the last slash follows ")", which passes the test above, but the
  // walk meets the "/" between a and b.
  for (std::size_t k = slash; k-- > 0 && !core::is_unicode_whitespace(line[k]);) {
    if (contains(kQuotes, line[k])) break;
    if (contains(U"/:\\", line[k])) return false;
  }
  return true;
}

void absolute_paths(std::u32string_view line, std::vector<std::string>& grants) {
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] != U'/' || !may_start_path(line, i)) {
      ++i;
      continue;
    }
    // A quote right before the slash lets the path hold spaces: it runs to the next quote of the
    // same kind, or to the end of the line if none follows. Unquoted, the same text would end at
    // its first space.
    const bool quoted = i > 0 && contains(kQuotes, line[i - 1]);
    std::size_t end;
    if (quoted) {
      end = line.find(line[i - 1], i + 1);
      if (end == std::u32string_view::npos) end = line.size();
    } else {
      end = find_from(line, i, [](char32_t c) { return core::is_unicode_whitespace(c) || contains(kPathStops, c); });
    }
    // Only unquoted text is trimmed, as sentence punctuation sticks to it: "/tmp/x)." becomes
    // "/tmp/x". Inside quotes each character belongs to the path.
    std::u32string_view path = line.substr(i, end - i);
    if (!quoted) {
      while (!path.empty() && contains(kClosingPunctuation, path.back())) path.remove_suffix(1);
    }
    const std::string text = core::code_points_to_utf8(path);
    // The resolved form serves only as a filter, dropping text that does not resolve or that leads
    // to the root; the grant itself keeps the user's spelling.
    const std::optional<std::string> resolved = resolve_guard_path(text);
    if (text != "/" && resolved && *resolved != "/") add_once(grants, text);
    i = end;
  }
}

void drive_paths(std::u32string_view line, std::vector<std::string>& grants) {
  for (std::size_t i = 0; i + 2 < line.size(); ++i) {
    if (!is_ascii_letter(line[i]) || line[i + 1] != U':' || (line[i + 2] != U'\\' && line[i + 2] != U'/')) continue;
    if (i > 0 && (is_ascii_alnum(line[i - 1]) || line[i - 1] == U'/' || line[i - 1] == U'\\')) continue;
    const std::size_t end =
        find_from(line, i, [](char32_t c) { return core::is_unicode_whitespace(c) || contains(kDrivePathStops, c); });
    std::u32string_view path = line.substr(i, end - i);
    while (!path.empty() && (core::is_unicode_whitespace(path.back()) || contains(kClosingPunctuation, path.back()))) {
      path.remove_suffix(1);
    }
    // A bare drive such as "C:\" has three characters and would open the whole drive, so at least
    // one more is needed.
    if (path.size() > 3) add_once(grants, core::code_points_to_utf8(path));
    i = end;
  }
}

}  // namespace

std::vector<std::string> extract_user_path_grants(std::string_view message) {
  std::vector<std::u32string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = message.find('\n', start);
    lines.push_back(core::utf8_to_code_points(message.substr(start, end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::vector<std::string> grants;
  // Two passes put the slash paths of all lines ahead of the first drive path.
  for (const auto& line : lines) absolute_paths(line, grants);
  for (const auto& line : lines) drive_paths(line, grants);
  return grants;
}

void publish_user_path_grants(const std::vector<std::string>& grants, const std::filesystem::path& file) {
  const nlohmann::json listed = grants;
  if (!grants.empty()) {
    core::log::info(kGrantsTarget, fmt::format("[opencode] user-path grants for this message: {}", listed.dump()));
  }
  {
    // The lock ends before the file work, so readers never wait for the disk. The new list is in
    // force even if the write below fails, and an empty one clears the previous message's grants
    // in both places.
    std::unique_lock lock(grant_list().mutex);
    grant_list().grants = grants;
  }
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (auto written = core::replace_file(file, listed.dump(), 0600); !written) {
    core::log::error(kGrantsTarget,
                     fmt::format("[opencode] failed to write user-path grants file: {}", written.error().message));
  }
}

void write_user_path_grants(std::string_view message) {
  publish_user_path_grants(extract_user_path_grants(message),
                           sidecar_home_dir(current_account_scope()) / "user-path-grants.json");
}

std::vector<std::string> current_user_path_grants() {
  std::shared_lock lock(grant_list().mutex);
  return grant_list().grants;
}

}  // namespace quorvil::agent
