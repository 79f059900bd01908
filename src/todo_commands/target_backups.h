// What a to-do execution knows of its target files around the agent turn: each staged
// target's backup with the SHA-256 of its bytes before the turn, the snapshot that proves a
// refused turn left every target as it was, and the small choices the prompt needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "todos/todo_item.h"

namespace quorvil::todo_commands {

using FileDigest = std::array<std::uint8_t, 32>;

// One staged target of an execution: the working copy the agent may change, its backup and
// the digest of its bytes before the turn (none when it could not be read).
struct TargetBackup {
  std::string target;
  std::string backup;
  std::optional<FileDigest> digest;
};

// One entry per staged target, in target order: whether it was a regular file and its digest.
struct SnapshotEntry {
  bool present = false;
  FileDigest digest{};
};
using PreRunSnapshot = std::vector<SnapshotEntry>;

inline constexpr std::string_view kRejectedChangesUnchanged =
    "The file changes were rejected and no target file changed. Review the reported tool permissions before retrying.";
inline constexpr std::string_view kRejectedChangesUnverified =
    "Could not verify the target files after rejected file changes; review the files before retrying.";

// The SHA-256 of the whole file, or none when it cannot be read.
std::optional<FileDigest> file_digest(const std::string& path);
// A target that is a regular file (its final link not followed) takes the digest of its backup
// record when one has it (taken before the turn as well), else its own.
PreRunSnapshot take_pre_run_snapshot(const std::vector<std::string>& targets,
                                     const std::vector<TargetBackup>& records = {});
// The text of a turn whose every file change was refused: unchanged only when each target is
// still a regular file (its final link not followed) with its snapshot's bytes.
std::string_view rejected_changes_text(const std::vector<std::string>& targets, const PreRunSnapshot& snapshot);

// The records whose target no longer holds its recorded bytes (unreadable, or without a
// digest), in order.
std::vector<TargetBackup> changed_target_records(const std::vector<TargetBackup>& records);
std::set<std::string> target_path_set(const std::vector<TargetBackup>& records);

// The task is a slide deck or a target is a .pptx or .ppt file.
bool needs_presentation_notes(bool task_is_presentation, const std::vector<std::string>& targets);
// The byte position of the first `word` not touching an ASCII letter or digit on either side.
std::optional<std::size_t> find_whole_word(std::string_view text, std::string_view word);
// The file a new-file to-do without targets names to its skills: "new.pptx", "new.xlsx",
// "new.pdf" or "new.docx" by task type and description; none for code and general tasks.
std::optional<std::string> default_new_file_name(todos::TaskType type, std::string_view description);

}  // namespace quorvil::todo_commands
