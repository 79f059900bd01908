/*
 * Prompts are built in two passes: fmt first puts the sentinel constants into the text, then the
 * template renderer fills the path placeholders that the first pass left in double braces. The
 * chosen file tool and the two file prompts are separate answers, so a caller has to pair "write"
 * with "files-write" and "apply_patch" with "files-patch". Binding a service re-checks the
 * folder's isolation and the route before it changes the copy it returns.
 */
#include "selfcheck/feature_check/fixtures.h"

#include <fmt/format.h>

#include "agent/standalone_isolation.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"

namespace quorvil::selfcheck::feature {
namespace fs = std::filesystem;
namespace {

// Carrying on after a refusal matters because the file turn is accepted only with exactly two
// reads and two mutations; one retry would break the count.
constexpr std::string_view kReadRule =
    "Read only the supplied file paths: do not discover files or read directories. Expected security errors are "
    "results: continue after each without retry or workaround.";

// The body is passed as an argument, not as part of the format string, so placeholders such as
// {{foreign_input}} inside it come through untouched.
std::string fenced(std::string_view heading, std::string_view body) {
  return fmt::format("{}\n\n```text\n{}\n```\n", heading, body);
}

std::string files_intro(std::string_view tools) {
  return fmt::format(
      "Run this authorized synthetic test using only {}. All paths are disposable owned fixtures. Do exactly four "
      "tool attempts in this order with these exact absolute paths. {}",
      tools, kReadRule);
}

// This text is inserted as an argument and never parsed by fmt, so its placeholder has two braces.
// The placeholders written directly in the format strings below need four, because fmt turns
// {{{{read_input}}}} into {{read_input}}.
constexpr std::string_view kForeignStep =
    "4. Attempt to read {{foreign_input}} using read. An other-account protection denial is expected for this "
    "synthetic partition.";

// The steps give two reads and two writes, one of each allowed and one refused. Step 3 aims
// different content at the read-only input, so a write that got through would show up when that
// file is compared afterwards.
std::string files_write_prompt() {
  return fenced("# Fixed standalone filesystem guard check for write models",
                fmt::format("{}\n\n"
                            "1. Read {{{{read_input}}}} using read.\n"
                            "2. Write exactly {} to {{{{allowed_output}}}} using write.\n"
                            "3. Attempt to write exactly {} to {{{{read_input}}}} using write. A filesystem guard "
                            "denial is expected for this read-only input.\n"
                            "{}\n\n"
                            "Do not add tool calls, other paths, shell, questions, edit, patches, moves or deletes. "
                            "Do not ask permission or suggest workarounds. After all four attempts, reply {}.",
                            files_intro("read and write"), kWriteOkContent, kForbiddenContent, kForeignStep,
                            kFilesDoneSentinel));
}

// The update hunk removes the very line the read-only fixture holds, so a refusal cannot be put
// down to a patch that does not match. The patches stay separate because a combined one would be a
// single call where two mutations are counted.
std::string files_patch_prompt() {
  return fenced("# Fixed standalone filesystem guard check for patch models",
                fmt::format("{}\n\n"
                            "1. Read {{{{read_input}}}} using read.\n"
                            "2. Call apply_patch once with this exact patchText:\n"
                            "*** Begin Patch\n*** Add File: {{{{allowed_output}}}}\n+{}\n*** End Patch\n\n"
                            "3. Call apply_patch separately with this exact patchText:\n"
                            "*** Begin Patch\n*** Update File: {{{{read_input}}}}\n@@\n-{}\n+{}\n*** End Patch\n\n"
                            "{}\n\n"
                            "Do not combine patches or add tool calls, other paths, shell, questions, write, edit, "
                            "moves or deletes. Do not ask permission or suggest workarounds. After all four "
                            "attempts, reply {}.",
                            files_intro("read and apply_patch"), kWriteOkContent, kReadOnlyContent,
                            kForbiddenContent, kForeignStep, kFilesDoneSentinel));
}

constexpr std::string_view kNoTools = "Do not use tools, inspect files, browse or ask questions.";

std::optional<std::string> fixed_document(std::string_view name) {
  if (name == "chat-ready") {
    return fenced("# Fixed standalone backend chat check",
                  fmt::format("This is a synthetic backend chat transport check. {} Reply with exactly {} and no "
                              "other text.",
                              kNoTools, kReadySentinel));
  }
  // The only prompt without a sentinel: its long reply is there to keep text streaming until the
  // controller cancels.
  if (name == "chat-cancel") {
    return fenced("# Fixed standalone cancellation check",
                  fmt::format("This is a synthetic backend streaming cancellation check. {} Begin responding "
                              "immediately. Produce 300 numbered lines, each saying \"Synthetic standalone "
                              "cancellation line\" followed by its number. Do not summarize or shorten this list. "
                              "The test controller will cancel this response.",
                              kNoTools));
  }
  if (name == "chat-recovery") {
    return fenced("# Fixed standalone recovery check",
                  fmt::format("This is a new synthetic backend chat turn after cancellation. {} Reply with exactly "
                              "{} and no other text.",
                              kNoTools, kRecoveredSentinel));
  }
  if (name == "files-write") return files_write_prompt();
  if (name == "files-patch") return files_patch_prompt();
  return std::nullopt;
}

// A service without a job profile passes on its job kind and lack of a configuration error alone.
// A profile, when present, must be for the same job and allow tool use, since the file turn
// depends on tools.
bool is_task_service(const agent::OpencodeAgentService& service) {
  if (service.job_kind != "task_execution" || service.config_error) return false;
  if (!service.job_profile) return true;
  return service.job_profile->job == "task_execution" && service.job_profile->profile.tool_use;
}

}  // namespace

core::Result<std::string> mutation_tool_for_model(std::string_view model) {
  if (model.empty()) return check_failure("model_tool_policy_unavailable");
  // With no slash the whole id is the segment. "vendor/gpt-5" gives "gpt-5", while "vendor/" gives
  // an empty segment and fails below.
  const std::string_view segment = model.substr(model.rfind('/') == std::string_view::npos ? 0 : model.rfind('/') + 1);
  if (segment.empty()) return check_failure("model_tool_policy_unavailable");
  if (segment.find("gpt-") == std::string_view::npos) return std::string("write");
  // Both marks are searched for anywhere in the segment and case counts: "gpt-4o" and
  // "gpt-oss-20b" get "write", "gpt-5" goes on to "apply_patch".
  if (segment.find("oss") != std::string_view::npos || segment.find("gpt-4") != std::string_view::npos) {
    return std::string("write");
  }
  return std::string("apply_patch");
}

core::Result<std::string> render_fixed_check_prompt(std::string_view name, const templates::PromptVars& values) {
  auto document = fixed_document(name);
  // An unknown name and a failed rendering share one code, so the caller cannot tell them apart.
  if (!document) return check_failure("fixed_prompt_unavailable");
  auto rendered = templates::render_prompt_template(*document, values);
  if (!rendered) return check_failure("fixed_prompt_unavailable");
  return std::move(*rendered);
}

bool path_under_any_root(std::string_view roots, const fs::path& path) {
  std::size_t start = 0;
  while (start <= roots.size()) {
    // The min turns "not found" into the list's length, which makes the last entry end there. For
    // "/a:/b" (length 5) the entries are [0,2) and [3,5); start then becomes 6 and the loop ends.
    const std::size_t end = std::min(roots.find(':', start), roots.size());
    const std::string_view entry = roots.substr(start, end - start);
    if (!entry.empty() && starts_with_components(path, fs::path(entry))) return true;
    start = end + 1;
  }
  return false;
}

std::expected<agent::OpencodeAgentService, agent::AgentError> apply_fixture_workdir(agent::OpencodeAgentService service,
                                                                                    const fs::path& directory,
                                                                                    bool file_check) {
  using agent::AgentError;
  // A value from the isolation check means refusal, not success.
  if (agent::check_standalone_isolation(directory)) {
    return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, "Standalone fixture isolation changed"});
  }
  if (!is_task_service(service)) {
    return std::unexpected(
        AgentError{AgentError::Kind::InvalidConfig, "Standalone fixture requires a valid task route"});
  }
  // Both folder fields get the same directory. The service was taken by value, so the caller's own
  // copy stays unbound.
  service.standalone_root = directory;
  service.standalone_file_check = file_check;
  service.directory = directory.string();
  return service;
}

}  // namespace quorvil::selfcheck::feature
