/*
 * Turns the fixture's paths and the agent server's path answer into permission documents that
 * start from a denial and allow a few patterns. In build_files_permission the checks run in a
 * fixed order: the server's folders first, then the working copy's session folder, then the backup
 * against that folder, and only then are patterns made. The first check that fails ends the work
 * with its code, so a half-built document never reaches the caller. No state is kept between
 * calls; the results depend on the arguments and on the file system.
 */
#include "selfcheck/chat/fixture_paths.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <map>
#include <system_error>

#include "core/text.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/fixed_prompts.h"

namespace quorvil::selfcheck::chat {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kFixtureIdLimit = 199;
constexpr std::string_view kVerbatimPrefix = "\\\\?\\";

// Iterating a path yields "/" for its root and an empty component after a trailing slash, so both
// are refused here along with the dot names.
bool is_plain_name(const fs::path& component) {
  const std::string& text = component.native();
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

bool has_refused_segment(std::string_view text) {
  std::size_t start = 0;
  // The bound includes text.size(), so the empty segment after a trailing slash is still visited;
  // substr is valid at that position. In "a/../b" the segments start at 0 and 2, and the second
  // one ends the search. A name such as "..a" passes, because whole segments are compared.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view segment = text.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

// An object whose members follow in ascending byte order of their keys.
core::Json sorted_object(const std::map<std::string, core::Json>& members) {
  // Inserting in map order gives the ascending keys whether the Json type sorts its members or
  // keeps insertion order.
  core::Json object = core::Json::object();
  for (const auto& [key, value] : members) object[key] = value;
  return object;
}

core::Json deny_all_but(const std::vector<std::string>& allowed) {
  std::map<std::string, core::Json> members{{"*", "deny"}};
  for (const std::string& pattern : allowed) members[pattern] = "allow";
  return sorted_object(members);
}

// The session folder of a working copy: <session dir>/output/<fixture file name>.
core::Result<fs::path> working_copy_session_dir(const fs::path& working_copy, const fs::path& sessions_root) {
  if (!starts_with_components(working_copy, sessions_root)) return check_failure("fixture_output_outside_scope");
  const fs::path output = working_copy.parent_path();
  // The last comparison catches the root, which is its own parent. A copy at
  // <root>/s1/output/<name> passes and gives <root>/s1.
  if (working_copy.filename() != kUiAttachmentName || output.filename() != "output" || !output.has_parent_path() ||
      output.parent_path() == output) {
    return check_failure("fixture_output_invalid");
  }
  return output.parent_path();
}

// The folder of `file` and everything in it; nothing for a path without a parent.
core::Status add_parent_folder(const fs::path& file, std::vector<std::string>& folders) {
  if (!file.has_parent_path() || file.parent_path() == file) return {};
  auto pattern = permission_pattern(file.parent_path());
  if (!pattern) return std::unexpected(pattern.error());
  folders.push_back(*pattern);
  folders.push_back(*pattern + "/*");
  return {};
}

core::Result<fs::path> checked_worktree(const core::Json& answer, const fs::path& sessions_root) {
  auto directory = path_info_directory(answer, "directory");
  // The answer's folder has its links resolved before this exact comparison, so sessions_root must
  // already be canonical or a correct answer is refused.
  if (!directory || *directory != sessions_root) return check_failure("fixture_directory_invalid");
  auto worktree = path_info_directory(answer, "worktree");
  if (!worktree) return check_failure("fixture_worktree_invalid");
  // Called for its check alone, the pattern is dropped. The worktree must lie strictly above the
  // sessions root; one equal to it is refused.
  auto inside = worktree_relative_pattern(*worktree, sessions_root);
  if (!inside) return std::unexpected(inside.error());
  return *worktree;
}

}  // namespace

core::Result<fs::path> canonicalize_fixture_path(const fs::path& path) {
  std::error_code ec;
  // fs::canonical needs an existing path. An empty path skips the call, leaves ec clear and is
  // caught by the empty() test below.
  fs::path canonical = path.empty() ? fs::path() : fs::canonical(path, ec);
  if (ec || canonical.empty()) return check_failure("fixture_path_invalid");
  return canonical;
}

bool is_fixture_identifier(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool is_fixture_id(std::string_view text) {
  return !text.empty() && text.size() <= kFixtureIdLimit && is_fixture_identifier(text);
}

core::Result<std::string> permission_pattern(const fs::path& path) {
  std::string text = path.native();
  if (!core::is_valid_utf8(text)) return check_failure("fixture_path_invalid");
  // Must come before the backslashes are replaced: afterwards the prefix would read "//?/", no
  // longer match, and fail on its "?".
  if (text.starts_with(kVerbatimPrefix)) text.erase(0, kVerbatimPrefix.size());
  if (text.empty()) return check_failure("fixture_path_invalid");
  std::replace(text.begin(), text.end(), '\\', '/');
  // The length 5 is explicit because the literal begins with a NUL; without it the set would be
  // empty and nothing would be refused.
  if (text.find_first_of(std::string_view("\0\n\r*?", 5)) != std::string::npos) {
    return check_failure("fixture_path_invalid");
  }
  // Runs on the slashed text, so the ".." in "a\..\b" is found too.
  if (has_refused_segment(text)) return check_failure("fixture_path_invalid");
  return text;
}

core::Result<std::string> worktree_relative_pattern(const fs::path& worktree, const fs::path& path) {
  // Comparing components keeps siblings apart: "/w" is no prefix of "/wx/a", though the text
  // matches. For "/w" and "/w/a/b", `rest` stops at "a" and the result is "a/b". Equal paths leave
  // `rest` at the end and are refused.
  auto [worktree_end, rest] = std::mismatch(worktree.begin(), worktree.end(), path.begin(), path.end());
  if (worktree_end != worktree.end() || rest == path.end()) return check_failure("fixture_worktree_invalid");
  fs::path relative;
  for (; rest != path.end(); ++rest) {
    if (!is_plain_name(*rest)) return check_failure("fixture_worktree_invalid");
    relative /= *rest;
  }
  return permission_pattern(relative);
}

std::optional<fs::path> path_info_directory(const core::Json& answer, std::string_view key) {
  if (!answer.is_object()) return std::nullopt;
  const auto member = answer.find(key);
  if (member == answer.end() || !member->is_string()) return std::nullopt;
  const std::string& text = member->get_ref<const std::string&>();
  // The raw text is checked before the file system is touched, since canonicalizing would resolve
  // the ".." segments that must be refused.
  if (!text.starts_with('/') || !permission_pattern(text)) return std::nullopt;
  auto canonical = canonicalize_fixture_path(text);
  std::error_code ec;
  if (!canonical || !fs::is_directory(*canonical, ec)) return std::nullopt;
  return *canonical;
}

core::Result<core::Json> build_files_permission(const core::Json& path_answer, const fs::path& sessions_root,
                                                const FixtureFiles& files) {
  auto worktree = checked_worktree(path_answer, sessions_root);
  if (!worktree) return std::unexpected(worktree.error());
  auto session_dir = working_copy_session_dir(files.working_copy, sessions_root);
  if (!session_dir) return std::unexpected(session_dir.error());
  // Equality with the working copy's own session folder, not mere containment, keeps the backup of
  // another session from being accepted.
  if (files.backup_folder != *session_dir / "backup" || !starts_with_components(files.backup_folder, sessions_root)) {
    return check_failure("fixture_backup_outside_session");
  }
  if (auto inside = worktree_relative_pattern(*worktree, files.backup_folder); !inside) {
    return std::unexpected(inside.error());
  }
  const fs::path backup_copy = files.backup_folder / kUiAttachmentName;
  std::vector<std::string> readable;
  // The order matters: the "write" rule below takes the attachment and the working copy as
  // readable[0] and readable[1].
  for (const fs::path& path : {files.attachment, files.working_copy, files.backup_folder, backup_copy}) {
    auto pattern = permission_pattern(path);
    if (!pattern) return std::unexpected(pattern.error());
    readable.push_back(*pattern);
  }
  std::vector<std::string> editable;
  // The "edit" patterns are relative to the worktree while the others are absolute, so both files
  // must lie strictly below the worktree or the whole build fails.
  for (const fs::path& path : {files.attachment, files.working_copy}) {
    auto pattern = worktree_relative_pattern(*worktree, path);
    if (!pattern) return std::unexpected(pattern.error());
    editable.push_back(*pattern);
  }
  std::vector<std::string> folders;
  for (const fs::path& path : {files.attachment, files.working_copy}) {
    if (auto added = add_parent_folder(path, folders); !added) return std::unexpected(added.error());
  }
  return sorted_object({{"*", "deny"},
                        {"read", deny_all_but(readable)},
                        {"edit", deny_all_but(editable)},
                        {"write", deny_all_but({readable[0], readable[1]})},
                        {"external_directory", deny_all_but(folders)}});
}

// Has the same sections as build_files_permission, each with an empty allow list, so each holds
// just the wildcard denial.
core::Json all_deny_files_permission() {
  return sorted_object({{"*", "deny"},
                        {"read", deny_all_but({})},
                        {"edit", deny_all_but({})},
                        {"write", deny_all_but({})},
                        {"external_directory", deny_all_but({})}});
}

core::Json build_mounted_ui_agent_config(core::Json files_permission) {
  auto agent = [](core::Json tools, core::Json permission) {
    return sorted_object({{"mode", "primary"},
                          {"hidden", true},
                          {"tools", std::move(tools)},
                          {"permission", std::move(permission)},
                          {"options", core::Json::object()}});
  };
  core::Json chat = agent(sorted_object({{"*", false}}), sorted_object({{"*", "deny"}}));
  // Tools are switched on here by name, but what they may touch is decided by the permission
  // passed in; with the all-deny document the tools stay listed and no path is allowed.
  core::Json files = agent(sorted_object({{"*", false}, {"read", true}, {"write", true}, {"apply_patch", true}}),
                           std::move(files_permission));
  return sorted_object(
      {{"agent", sorted_object({{"quorvil-mounted-ui-chat", std::move(chat)},
                                {"quorvil-mounted-ui-files", std::move(files)}})}});
}

}  // namespace quorvil::selfcheck::chat
