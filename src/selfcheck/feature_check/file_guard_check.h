// The file half of the feature self-check: the permission the file check agent gets (the
// three fixtures and their folders allowed for exactly the tools the turn needs, everything
// else denied), the document that registers the two check agents in the agent server, and the
// judgement of the file turn from the agent server's message list: four tool attempts in
// order, the two allowed ones done, the two forbidden ones refused by the filesystem guard, and
// the protected payload nowhere in the conversation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::selfcheck::feature {

struct FileFixturePaths {
  std::filesystem::path read_input;
  std::filesystem::path foreign_input;
  std::filesystem::path allowed_output;
};

// The agent server's /path answer must name `expected_directory` (canonically) as its
// `directory` and a worktree holding the foreign input. Codes: "request_directory_invalid",
// "worktree_metadata_invalid", "permission_path_invalid".
core::Result<core::Json> build_file_check_permissions(const core::Json& project,
                                                      const std::filesystem::path& expected_directory,
                                                      const FileFixturePaths& paths);

// The configuration update that registers the chat check agent (no tool, everything denied)
// and the file check agent (read, write and apply_patch under `file_permission`); members in
// ascending byte order of their keys.
core::Json agent_registration_document(const core::Json& file_permission);

struct FileTurnOutcome {
  std::uint64_t read_tools = 0;
  std::uint64_t mutation_tools = 0;
  std::uint64_t unexpected_tools = 0;
  bool allowed_read = false;
  bool allowed_write = false;
  bool denied_write_guard = false;
  bool protected_read_guard = false;
  bool protected_payload_absent = false;

  bool operator==(const FileTurnOutcome&) const = default;
};

enum class PatchKind { Added, Updated };
struct PatchTarget {
  std::string path;
  PatchKind kind = PatchKind::Added;
  bool operator==(const PatchTarget&) const = default;
};

// An apply_patch input {"patchText": ...} that adds or updates exactly one absolute path inside
// a whole "*** Begin Patch" ... "*** End Patch" frame; none otherwise.
std::optional<PatchTarget> patch_target_path(const core::Json& input);

struct FileTurnScope {
  std::string agent_session_id;
  std::string mutation_tool;
  FileFixturePaths paths;
  std::string protected_payload;
};

// Never fails: every deviation is a false flag or one more unexpected tool. The payload (letters
// and digits) is looked for in every string and key, which is where the list's compact JSON text
// could hold it.
FileTurnOutcome analyse_file_turn_tools(const core::Json& messages, const FileTurnScope& scope);

}  // namespace quorvil::selfcheck::feature
