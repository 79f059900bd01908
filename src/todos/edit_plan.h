// Edit plans: the agent's answer to a skill request given as text operations per file
// instead of whole new contents, and the engine that applies them with a whole backup of
// each file first and every file put back from its backup when a write fails.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "todos/skill_catalogue.h"

namespace quorvil::todos {

struct EditOperation {
  std::string op;  // "replace_text", "append_text", "prepend_text"
  std::optional<std::string> from;
  std::optional<std::string> to;
};

struct EditTarget {
  std::string file;  // absolute, or relative to the working folder
  std::vector<EditOperation> operations;
};

struct EditPlanPayload {
  std::vector<EditTarget> targets;
};

// A fenced code block's body: the first line and a closing fence line dropped. Any other
// text as it is.
std::string unfenced_answer(std::string_view text);

// The bytes in place of the file, atomically, the file keeping its permission bits; the
// system's text when that fails.
core::Status replace_keeping_mode(const std::filesystem::path& path, std::string_view bytes);

struct BackedUpFile {
  std::filesystem::path file;
  std::filesystem::path backup;
};
// Each file copied back from its backup where the backup exists; failures are ignored.
void restore_from_backups(const std::vector<BackedUpFile>& files);

// The plan in an answer: the whole (trimmed, unfenced) text, else the span from its first
// "{" or "[" to its last "}" or "]"; none when neither reads as a plan.
std::optional<EditPlanPayload> parse_edit_plan(std::string_view answer);

// The canonical paths written, in plan order. Each target must be one of `allowed_files`
// (or, with none given, lie under the working folder); each file is backed up whole and
// replaced atomically, keeping its mode.
std::expected<std::vector<std::string>, SkillError> apply_edit_plan(const std::vector<EditTarget>& targets,
                                                                    const std::vector<std::string>& allowed_files);

}  // namespace quorvil::todos
