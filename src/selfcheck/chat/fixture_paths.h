// The path rules every file of the chat check's fixture passes before it is written into the
// agent server's permissions, and the permission documents made from them: the files agent may
// read the attachment, its working copy and the backup, and write only the attachment and the
// working copy; everything else is denied. Objects carry their keys in ascending byte order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::selfcheck::chat {

// The canonical absolute form, links resolved; "fixture_path_invalid" when it cannot be had.
core::Result<std::filesystem::path> canonicalize_fixture_path(const std::filesystem::path& path);

// Every byte an ASCII letter, digit, "-" or "_" (an empty text passes: callers bound the length).
bool is_fixture_identifier(std::string_view text);
// 1 to 199 bytes that pass is_fixture_identifier.
bool is_fixture_id(std::string_view text);

// The path as a permission pattern: UTF-8, a leading "\\?\" dropped, backslashes made slashes;
// no NUL, line feed, carriage return, "*" or "?", and no "." or ".." segment.
// "fixture_path_invalid" otherwise.
core::Result<std::string> permission_pattern(const std::filesystem::path& path);

// The pattern of `path` relative to `worktree`, compared component by component;
// "fixture_worktree_invalid" when it does not lie strictly below it or a remaining component is
// not a plain name, "fixture_path_invalid" from the pattern.
core::Result<std::string> worktree_relative_pattern(const std::filesystem::path& worktree,
                                                    const std::filesystem::path& path);

// The folder the agent server's path answer names under `key`: an absolute, acceptable path of
// an existing folder, in canonical form; none otherwise.
std::optional<std::filesystem::path> path_info_directory(const core::Json& answer, std::string_view key);

struct FixtureFiles {
  std::filesystem::path attachment;
  std::filesystem::path working_copy;
  std::filesystem::path backup_folder;
};

// The files agent's permission for the fixture, checked against the server's path answer and the
// canonical sessions root. Codes: "fixture_directory_invalid", "fixture_worktree_invalid",
// "fixture_output_outside_scope", "fixture_output_invalid", "fixture_backup_outside_session",
// "fixture_path_invalid".
core::Result<core::Json> build_files_permission(const core::Json& path_answer,
                                                const std::filesystem::path& sessions_root,
                                                const FixtureFiles& files);

// "deny" for everything: the files agent's permission before the check reaches its files.
core::Json all_deny_files_permission();

// The two hidden agents of the check: the chat one may use no tool, the files one reads and
// writes under `files_permission`.
core::Json build_mounted_ui_agent_config(core::Json files_permission);

}  // namespace quorvil::selfcheck::chat
