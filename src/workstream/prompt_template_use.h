// The prompt documents of the meeting workstream, loaded and filled by name. A document that
// cannot be loaded is reported on standard error and contributes no text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "templates/prompt_templates.h"

namespace quorvil::workstream {

// Prints "[prompt_templates] missing or invalid template: <name>" to standard error.
void warn_missing_prompt_template(std::string_view name);

// "Required prompt template unavailable: <name>" for the first document that cannot be loaded
// or is blank.
core::Status check_required_prompt_templates(std::span<const std::string_view> names);

// The filled document; none (after the warning) when it cannot be loaded.
std::optional<std::string> render_workstream_prompt(std::string_view name, const templates::PromptVars& vars);

}  // namespace quorvil::workstream
