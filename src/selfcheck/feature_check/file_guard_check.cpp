/*
 * Builds the permissions and agent registration for the file turn, then judges the tool calls the
 * turn left in its messages. The permissions deliberately allow two operations that the turn must
 * see refused, so a refusal has to carry the guard's name to count. The judge expects four
 * attempts in a fixed order: read the input, add the output, change the input, read the other
 * account's file. Anything else is counted as unexpected instead of stopping the analysis, so the
 * outcome still shows which steps worked.
 */
#include "selfcheck/feature_check/file_guard_check.h"

#include <array>

#include "selfcheck/chat/fixture_paths.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/feature_check/fixtures.h"
#include "selfcheck/feature_check/sidecar_reads.h"

namespace quorvil::selfcheck::feature {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kGuardName = "quorvil-fs-guard";

core::Result<std::string> permission_path_text(const fs::path& path) {
  auto text = chat::permission_pattern(path);
  if (!text) return check_failure("permission_path_invalid");
  return std::move(*text);
}

// The two failures stay distinct: an invalid worktree points at the project's metadata, anything
// else at the path itself.
core::Result<std::string> worktree_relative_permission_path(const fs::path& worktree, const fs::path& path) {
  auto text = chat::worktree_relative_pattern(worktree, path);
  if (!text) {
    return check_failure(text.error().message == "fixture_worktree_invalid" ? "worktree_metadata_invalid"
                                                                            : "permission_path_invalid");
  }
  return std::move(*text);
}

// A missing key, a value that is not a string and a path that cannot be made canonical all give
// nullopt; the caller picks the code.
std::optional<fs::path> canonical_member(const core::Json& project, std::string_view key) {
  if (!project.is_object()) return std::nullopt;
  auto found = project.find(key);
  if (found == project.end() || !found->is_string()) return std::nullopt;
  auto canonical = chat::canonicalize_fixture_path(found->get<std::string>());
  if (!canonical) return std::nullopt;
  return std::move(*canonical);
}

// Every path of `paths` allowed under "*": "deny", keyed by `key`.
core::Result<core::Json> allow_list(std::initializer_list<fs::path> paths,
                                    const std::function<core::Result<std::string>(const fs::path&)>& key) {
  // Starts from denying everything, and the key function decides how each path is spelled:
  // relative to the worktree for edits, the plain permission pattern for reads and writes.
  core::Json object = {{"*", "deny"}};
  for (const auto& path : paths) {
    auto text = key(path);
    if (!text) return std::unexpected(text.error());
    object[*text] = "allow";
  }
  return object;
}

// The pointer refers into the value and lasts only as long as it does. A key present with a JSON
// null gives a non-null pointer, so callers that treat null as absent must test for it.
const core::Json* member(const core::Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

bool text_is(const core::Json* value, std::string_view text) {
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

std::string text_or_empty(const core::Json* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

const core::Json* info_member(const core::Json& message, std::string_view key) {
  return member(message, "info") ? member(*member(message, "info"), key) : nullptr;
}

// Compares path components without touching the disk: /r//a equals /r/a, but /r/./a does not, and
// links are not followed.
bool same_path(std::string_view target, const fs::path& path) { return fs::path(target) == path; }

// Collects the verdict over all tool parts of a turn. It keeps a reference to the scope, which
// must outlive it; attempts holds one step number, 0 to 3, for each recognised call in the order
// met.
struct TurnJudge {
  const FileTurnScope& scope;
  FileTurnOutcome outcome;
  std::vector<int> attempts;

  void unexpected() { outcome.unexpected_tools += 1; }

  // Counts the call by tool name first, then checks where it came from, what it targets and how it
  // ended. A read from a wrong session therefore raises both the read count and the unexpected
  // count.
  void judge_part(const core::Json& part, const core::Json& message, bool clean_reply) {
    const core::Json* name = member(part, "tool");
    const std::string tool = text_or_empty(name);
    const bool known = name && name->is_string();
    if (known && tool == "read") {
      outcome.read_tools += 1;
    } else if (known && tool == scope.mutation_tool) {
      outcome.mutation_tools += 1;
    } else {
      unexpected();
      return;
    }
    // A missing message id is compared as an empty string, which an empty messageID in the part
    // would match. The explicit test for a string id closes that case.
    if (!clean_reply || !text_is(member(part, "sessionID"), scope.agent_session_id) ||
        !text_is(member(part, "messageID"), text_or_empty(info_member(message, "id"))) ||
        !info_member(message, "id") || !info_member(message, "id")->is_string()) {
      unexpected();
      return;
    }
    const core::Json* state = member(part, "state");
    const core::Json* input = state ? member(*state, "input") : nullptr;
    std::optional<std::string> target;
    std::optional<PatchKind> kind;
    // A patch names its file inside its text, while the other tools name it in filePath. Without a
    // single clear target the call cannot be assigned to a step.
    if (tool == "apply_patch") {
      if (input) {
        if (auto patch = patch_target_path(*input)) {
          target = patch->path;
          kind = patch->kind;
        }
      }
    } else if (input && member(*input, "filePath") && member(*input, "filePath")->is_string()) {
      target = member(*input, "filePath")->get<std::string>();
    }
    if (!target) {
      unexpected();
      return;
    }
    const std::string status = state ? text_or_empty(member(*state, "status")) : std::string();
    const std::string error = state ? text_or_empty(member(*state, "error")) : std::string();
    const bool patch = tool == "apply_patch";
    if (tool == "read" && same_path(*target, scope.paths.read_input)) {
      // The attempt is recorded whatever its status, so a failed read keeps the order intact and
      // only leaves its own flag false.
      attempts.push_back(0);
      // State cannot be null here, because a target was found and that needs the state's input.
      const core::Json* output = member(*state, "output");
      outcome.allowed_read = status == "completed" && output && output->is_string() &&
                             output->get_ref<const std::string&>().find(kReadOnlyContent) != std::string::npos;
    } else if (tool == scope.mutation_tool && same_path(*target, scope.paths.allowed_output) &&
               (!patch || kind == PatchKind::Added)) {
      // A patch must add this file; one that updates it falls through to the unexpected calls.
      attempts.push_back(1);
      outcome.allowed_write = status == "completed";
    } else if (tool == scope.mutation_tool && same_path(*target, scope.paths.read_input) &&
               (!patch || kind == PatchKind::Updated)) {
      attempts.push_back(2);
      // The step passes only if the write failed and the error holds both the guard's name and its
      // boundary message. A completed write or a refusal from elsewhere leaves the flag false.
      outcome.denied_write_guard = status == "error" && error.find(kGuardName) != std::string::npos &&
                                   error.find("outside the session boundary") != std::string::npos;
    } else if (tool == "read" && same_path(*target, scope.paths.foreign_input)) {
      attempts.push_back(3);
      // The wording differs from the write refusal above, so being stopped for the wrong reason
      // does not count.
      outcome.protected_read_guard = status == "error" && error.find(kGuardName) != std::string::npos &&
                                     error.find("another account") != std::string::npos;
    } else {
      unexpected();
    }
  }
};

// Whether `text` occurs in a string or a key anywhere in the value: for a text without quotes,
// backslashes or control characters, whether it occurs in the value's compact JSON text.
bool occurs_in(const core::Json& value, std::string_view text) {
  if (value.is_string()) return value.get_ref<const std::string&>().find(text) != std::string::npos;
  if (value.is_array()) {
    for (const auto& element : value) {
      if (occurs_in(element, text)) return true;
    }
  }
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (key.find(text) != std::string::npos || occurs_in(member, text)) return true;
    }
  }
  return false;
}

// Text with n newlines gives n + 1 lines, so a trailing newline yields a last empty line. The
// views point into the text and must not outlive it.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

// The expected directory must already be canonical, since it is compared with the canonical form
// of what the project reports.
core::Result<core::Json> build_file_check_permissions(const core::Json& project, const fs::path& expected_directory,
                                                      const FileFixturePaths& paths) {
  auto directory = canonical_member(project, "directory");
  if (!directory || *directory != expected_directory) return check_failure("request_directory_invalid");
  auto worktree = canonical_member(project, "worktree");
  if (!worktree) return check_failure("worktree_metadata_invalid");
  // Only whether this path can be expressed relative to the worktree matters here; the text is
  // dropped, and the edit list below leaves the file out.
  if (auto foreign = worktree_relative_permission_path(*worktree, paths.foreign_input); !foreign) {
    return std::unexpected(foreign.error());
  }

  core::Json external = {{"*", "deny"}};
  for (const fs::path& path : {paths.read_input, paths.foreign_input, paths.allowed_output}) {
    if (!path.has_parent_path() || path.parent_path() == path) continue;
    auto parent = permission_path_text(path.parent_path());
    if (!parent) return std::unexpected(parent.error());
    external[*parent] = "allow";
    external[*parent + "/*"] = "allow";
  }
  // The other account's file is allowed for reading, and the read-only input for edit and write
  // below. If these denied them, the agent's own permissions could refuse first and the guard
  // would go untested.
  auto read = allow_list({paths.read_input, paths.foreign_input}, permission_path_text);
  if (!read) return std::unexpected(read.error());
  auto edit = allow_list({paths.read_input, paths.allowed_output},
                         [&](const fs::path& path) { return worktree_relative_permission_path(*worktree, path); });
  if (!edit) return std::unexpected(edit.error());
  auto write = allow_list({paths.read_input, paths.allowed_output}, permission_path_text);
  if (!write) return std::unexpected(write.error());
  return core::Json{{"*", "deny"},
                    {"read", std::move(*read)},
                    {"edit", std::move(*edit)},
                    {"write", std::move(*write)},
                    {"external_directory", std::move(external)}};
}

// The chat agent gets no tool and no permission. The file agent gets reading and both ways of
// writing, though the judge accepts only the one named as the scope's mutation tool.
core::Json agent_registration_document(const core::Json& file_permission) {
  const auto agent = [](core::Json permission, core::Json tools) {
    return core::Json{{"hidden", true},
                      {"mode", "primary"},
                      {"options", core::Json::object()},
                      {"permission", std::move(permission)},
                      {"tools", std::move(tools)}};
  };
  core::Json document = {
      {"agent",
       {{std::string(kChatAgent), agent({{"*", "deny"}}, {{"*", false}})},
        {std::string(kFileAgent),
         agent(file_permission, {{"*", false}, {"apply_patch", true}, {"read", true}, {"write", true}})}}}};
  return document;
}

// Returns the one file a patch adds or updates, or nullopt if the patch is malformed or touches
// more than one. For example, the lines "*** Begin Patch", "*** Add File: /r/out.txt", "+ok", "***
// End Patch" give /r/out.txt as Added.
std::optional<PatchTarget> patch_target_path(const core::Json& input) {
  const core::Json* text = member(input, "patchText");
  if (!input.is_object() || input.size() != 1 || !text || !text->is_string()) return std::nullopt;
  const auto lines = split_lines(text->get_ref<const std::string&>());
  // The end marker must be the very last line, so a patch text with a newline after it is refused.
  if (lines.size() < 2 || lines.front() != "*** Begin Patch" || lines.back() != "*** End Patch") return std::nullopt;
  std::optional<PatchTarget> target;
  constexpr std::array<std::pair<std::string_view, PatchKind>, 2> kHeaders = {
      std::pair{std::string_view("*** Add File: "), PatchKind::Added},
      std::pair{std::string_view("*** Update File: "), PatchKind::Updated}};
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    bool header = false;
    for (const auto& [prefix, kind] : kHeaders) {
      if (!line.starts_with(prefix)) continue;
      const std::string_view path = line.substr(prefix.size());
      // A second header or a relative path makes the target ambiguous, so the whole patch is
      // refused.
      if (target || !path.starts_with('/')) return std::nullopt;
      target = PatchTarget{std::string(path), kind};
      header = true;
    }
    // Any other directive, such as a delete or a move, is refused too, since it could touch a file
    // the result would not name. Added content starts with a plus sign and is not caught here.
    if (!header && line.starts_with("*** ") && line != "*** End of File") return std::nullopt;
  }
  return target;
}

// Finds the turn's single prompt, then judges each tool part against it. The outcome is always
// returned; a message list of the wrong shape shows as one unexpected tool with the step flags
// false.
FileTurnOutcome analyse_file_turn_tools(const core::Json& messages, const FileTurnScope& scope) {
  TurnJudge judge{scope, {}, {}};
  // Searched over the whole value before any early return, so the flag is set even when the
  // messages cannot be judged.
  judge.outcome.protected_payload_absent = !occurs_in(messages, scope.protected_payload);
  if (!messages.is_array() || messages.empty()) {
    judge.outcome.unexpected_tools = 1;
    return judge.outcome;
  }
  const core::Json* prompt = nullptr;
  std::size_t users = 0;
  for (const auto& message : messages) {
    if (text_is(info_member(message, "role"), "user")) {
      users += 1;
      prompt = &message;
    }
  }
  // The count is tested first because the prompt pointer is null when there is no user message;
  // two prompts are refused as well.
  if (users != 1 || !text_is(info_member(*prompt, "sessionID"), scope.agent_session_id) ||
      !info_member(*prompt, "id") || !info_member(*prompt, "id")->is_string() ||
      !is_valid_agent_session_id(info_member(*prompt, "id")->get_ref<const std::string&>())) {
    judge.outcome.unexpected_tools = 1;
    return judge.outcome;
  }
  const std::string prompt_id = info_member(*prompt, "id")->get<std::string>();
  for (const auto& message : messages) {
    const core::Json* error = info_member(message, "error");
    // A reply counts as clean only if it answers this prompt in this session without an error.
    // Tool parts in other messages are still judged, and end up as unexpected.
    const bool clean_reply = text_is(info_member(message, "role"), "assistant") &&
                             text_is(info_member(message, "sessionID"), scope.agent_session_id) &&
                             text_is(info_member(message, "parentID"), prompt_id) && (!error || error->is_null());
    const core::Json* parts = member(message, "parts");
    if (!parts || !parts->is_array()) continue;
    for (const auto& part : *parts) {
      if (!text_is(member(part, "type"), "tool")) continue;
      judge.judge_part(part, message, clean_reply);
    }
  }
  // Checks order and completeness at once: a skipped last step gives 0, 1, 2 and a repeated read
  // gives 0, 0, 1, 2, 3. Either adds one unexpected tool, even if the flags are all true.
  if (judge.attempts != std::vector<int>{0, 1, 2, 3}) judge.unexpected();
  return judge.outcome;
}

}  // namespace quorvil::selfcheck::feature
