// A file named by a to-do, the agent or the user (a full path, a Windows-style drive or share
// path, or a bare file name) turned into one of the meeting's attached files. Pure text work:
// nothing is looked up on disk. Case-insensitive comparison is core::equal_ignoring_case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::todos {

// At least two bytes, not starting with "/", and starting with two backslashes or with an
// ASCII letter and ":".
bool is_drive_or_share_path(std::string_view path);

// A drive or share path with every backslash turned into "/"; any other text unchanged.
std::string normalize_path_separators(std::string_view path);

// The part after the last separator ("/", and the backslash in a drive or share path).
std::string path_file_name(std::string_view path);

// A path (any "/" in it) or a drive or share path comes back unchanged. A bare name is looked
// for among the attached files' names (case-insensitively for drive or share paths, exactly
// otherwise): one distinct match gives that attached path as stored, several fail with
// "Ambiguous file target '{}': use its full attached path", none gives the name unchanged.
core::Result<std::string> resolve_attached_file_target(std::string_view target,
                                                       const std::vector<std::string>& attached);

// Each declared target resolved against the attached files in order, a path whose separator-
// normalized form came before dropped (the first form kept); the first resolution error.
core::Result<std::vector<std::string>> resolve_todo_target_files(const std::optional<std::vector<std::string>>& declared,
                                                                 const std::vector<std::string>& attached);

}  // namespace quorvil::todos
