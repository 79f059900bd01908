/*
 * A thin layer over the template loader: the check returns an error naming the document for the
 * caller to handle, while rendering turns a failure into a warning and an empty optional.
 */
#include "workstream/prompt_template_use.h"

#include <fmt/format.h>

#include <cstdio>

#include "core/text.h"
#include "diagnostics/console_trace.h"

namespace quorvil::workstream {

void warn_missing_prompt_template(std::string_view name) {
  diagnostics::trace_line(fmt::format("[prompt_templates] missing or invalid template: {}", name), core::log::Level::Warn,
                          diagnostics::TraceStream::Err);
}

core::Status check_required_prompt_templates(std::span<const std::string_view> names) {
  for (auto name : names) {
    auto body = templates::load_prompt_template(name);
    // The load result is tested first, since a failed load has no text to trim; white space alone
    // counts as unavailable.
    if (!body || core::trim(*body).empty()) {
      return core::fail("Required prompt template unavailable: " + std::string(name));
    }
  }
  return core::ok();
}

std::optional<std::string> render_workstream_prompt(std::string_view name, const templates::PromptVars& vars) {
  auto text = templates::render_prompt_template_vars(name, vars);
  if (!text) warn_missing_prompt_template(name);
  return text;
}

}  // namespace quorvil::workstream
