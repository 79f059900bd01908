// The chat's system prompt, built from two prompt documents (the user's-files guidance and
// the system prompt itself), each with a compiled-in copy for when the file is missing.
#pragma once

#include <string>
#include <string_view>

#include "templates/prompt_templates.h"

namespace quorvil::templates {

inline constexpr std::string_view kChatFileGuidanceName = "chat-file-guidance-macos.md";
inline constexpr std::string_view kChatSystemPromptName = "chat-enriched-system-prompt.md";

std::string_view chat_file_guidance_document();
std::string_view chat_system_prompt_document();

// `vars`: app_name, message, artifacts_section, context_files_section,
// meeting_history_section, session_paths_section, skill_instructions_section.
std::string render_chat_enriched_prompt(PromptVars vars);

}  // namespace quorvil::templates
