// Prompt templates: Markdown documents in the prompts directory whose first complete fenced
// block is the template, with "{{name}}" placeholders. Nothing is cached: an edited file
// takes effect at the next load.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvil::templates {

// Ordered; when a name occurs twice the first pair wins.
using PromptVars = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kPromptsDirName = "opencode-prompts";

// The first candidate path that exists (a folder counts): $OPENCODE_PROMPTS_DIR,
// <cwd>/resources/opencode-prompts (a source checkout), <cwd>/opencode-prompts,
// <executable dir>/../share/quorvil/opencode-prompts (installed),
// <executable dir>/opencode-prompts (the build tree), <executable dir>/resources/opencode-prompts.
std::optional<std::filesystem::path> find_prompt_template_path(std::string_view name);

// The body of the first complete fence; none when there is none.
std::optional<std::string> clean_prompt_template_text(std::string_view document);

// Every "{{name}}" that has a value is replaced; inserted values are not scanned again.
std::string fill_template_placeholders(std::string_view body, const PromptVars& vars);

// None when the file is missing, unreadable, not UTF-8 or without a complete fence.
std::optional<std::string> load_prompt_template(std::string_view name);

// load_prompt_template, then fill; none when the template is.
std::optional<std::string> render_prompt_template_vars(std::string_view name, const PromptVars& vars);

// The named template rendered; when it is absent, the warning "Chat template missing; using
// embedded template" and the compiled-in document rendered instead; empty text when neither
// has a complete fence.
std::string render_prompt_template_or_embedded(std::string_view name, std::string_view document, const PromptVars& vars);

// For compiled-in documents: clean, then fill; none only without a complete fence.
std::optional<std::string> render_prompt_template(std::string_view document, const PromptVars& vars);

// Each span from "<!--" to the next "-->" inclusive; an unclosed comment removes the rest.
std::string strip_html_comments(std::string_view text);

}  // namespace quorvil::templates
