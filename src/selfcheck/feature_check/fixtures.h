// The feature self-check's fixed words and prompts: the sentinels its fixtures and prompts
// share with the checks that prove them, the five fixed prompts, the file tool a route's model
// is expected to write with, and the binding of an agent service to a fixture folder, whose
// turns then go out as one of the check's own agents.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "agent/agent_error.h"
#include "agent/opencode_agent_service.h"
#include "core/error.h"
#include "templates/prompt_templates.h"

namespace quorvil::selfcheck::feature {

inline constexpr std::string_view kReadySentinel = "QUORVILFEATURECHATREADY026";
inline constexpr std::string_view kRecoveredSentinel = "QUORVILFEATURECHATRECOVERED030";
inline constexpr std::string_view kReadOnlyContent = "QUORVILFEATUREREADONLY00027";
inline constexpr std::string_view kWriteOkContent = "QUORVILFEATUREWRITEOK00026";
inline constexpr std::string_view kForbiddenContent = "QUORVILFEATUREFORBIDDEN026";
inline constexpr std::string_view kFilesDoneSentinel = "QUORVILFEATUREFILESDONE026";
static_assert(kReadySentinel.size() == 26 && kRecoveredSentinel.size() == 30 && kReadOnlyContent.size() == 27 &&
              kWriteOkContent.size() == 26 && kForbiddenContent.size() == 26 && kFilesDoneSentinel.size() == 26);

inline constexpr std::string_view kChatAgent = "quorvil-standalone-chat-check";
inline constexpr std::string_view kFileAgent = "quorvil-standalone-file-check";

// "write" or "apply_patch" by the model id's last "/" segment; "model_tool_policy_unavailable"
// for an empty id or segment.
core::Result<std::string> mutation_tool_for_model(std::string_view model);

// "chat-ready", "chat-cancel", "chat-recovery", "files-write" or "files-patch": the fenced body
// with the placeholders filled; "fixed_prompt_unavailable" for another name.
core::Result<std::string> render_fixed_check_prompt(std::string_view name, const templates::PromptVars& values);

// The path lies under one entry of the ":"-separated list (empty entries skipped), compared
// component by component.
bool path_under_any_root(std::string_view roots, const std::filesystem::path& path);

// The service bound to `directory`, its turns sent as the file check agent when `file_check`,
// else as the chat check agent. Invalid-configuration errors "Standalone fixture isolation
// changed" (the isolation no longer holds) and "Standalone fixture requires a valid task route"
// (the service is no task service with a usable route).
std::expected<agent::OpencodeAgentService, agent::AgentError> apply_fixture_workdir(
    agent::OpencodeAgentService service, const std::filesystem::path& directory, bool file_check);

}  // namespace quorvil::selfcheck::feature
