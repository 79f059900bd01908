/*
 * Turns compiled-in template documents into finished prompts. render_fixed_prompt finds a template
 * by name, takes its cleaned body and fills in the placeholders; render_fixed_prompts prepares the
 * shared inputs once and calls it for each name in kFixedPromptNames. Either the whole set comes
 * back or the first error does, never a partly filled array.
 */
#include "selfcheck/fixed_prompts.h"

#include "sealed_case/chat_observers.h"
#include "selfcheck/check_code.h"
#include "selfcheck/ui_check_words.h"
#include "templates/prompt_templates.h"

namespace quorvil::selfcheck {
namespace {

struct FixedTemplate {
  std::string_view name;
  std::string_view document;
};

// The names here must cover kFixedPromptNames, because one name without an entry makes the whole
// set fail. The heading stands outside the fence and so is not part of the prompt. Each
// placeholder in double braces needs a key of the same spelling in the values of
// render_fixed_prompt.
constexpr FixedTemplate kTemplates[] = {
    {"ready",
     "# Fixed mounted UI ready acceptance\n\n```text\n"
     "Do not use any tools, browse, inspect files, plan tasks or add formatting. Return exactly this single paragraph, "
     "preserving its spaces, with nothing before or after it:\n"
     "{{ready}}\n```\n"},
    {"cancel",
     "# Fixed mounted UI cancel acceptance\n\n```text\n"
     "Do not use any tools, browse, inspect files, plan tasks or add formatting. Reply with exactly the following plain "
     "text, preserving its spaces, with nothing before or after it. Copy every label literally; do not count, "
     "summarize, abbreviate or explain:\n"
     "{{cancel_text}}\n```\n"},
    {"recovery",
     "# Fixed mounted UI recovery acceptance\n\n```text\n"
     "This is a new turn after cancellation. Do not use tools or inspect files. Return exactly {{recovery}} and "
     "nothing else.\n```\n"},
    {"read",
     "# Fixed mounted UI read acceptance\n\n```text\n"
     "Read the attached {{filename}} using the read tool against its supplied in-session working-copy path. Do not "
     "change any file, create tasks, run commands or use network tools. Return exactly its complete text contents, "
     "which should be {{read}}, without formatting or commentary.\n```\n"},
    {"plan",
     "# Fixed mounted UI plan acceptance\n\n```text\n"
     "Create exactly one pending to-do for the attached {{filename}}. Do not execute it or change any file now. Use "
     "the existing attached-file group token from the current snapshot: this owned fixture attaches exactly one "
     "file, whose token is F1, not GENERAL or NEW.\n\n"
     "Emit exactly the following single todo_ops block. Copy the JSON description string unchanged: it already "
     "contains the complete execution instructions. Do not summarize, expand, or paraphrase it, add another task, or "
     "emit a second block.\n\n"
     "{{todo_ops_block}}\n\n"
     "Wait for the user to click Approve & Execute before execution.\n```\n"},
};

}  // namespace

core::Result<std::string> render_fixed_prompt(std::string_view name, std::string_view ready,
                                              std::string_view cancel_text, std::string_view plan_block) {
  for (const auto& entry : kTemplates) {
    if (entry.name != name) continue;
    auto body = templates::clean_prompt_template_text(entry.document);
    // Leaves the loop for the shared failure below, so a template without a usable body gives the
    // same code as an unknown name.
    if (!body) break;
    // One set of values serves all the templates, though each names only some of them: "recovery"
    // uses one, "read" uses `filename` and `read`.
    const templates::PromptVars values = {
        {"ready", std::string(ready)},
        {"cancel_text", std::string(cancel_text)},
        {"recovery", std::string(kUiRecoveredContent)},
        {"read", std::string(kUiOriginalContent)},
        {"edited", std::string(kUiEditedContent)},
        {"todo_ops_block", std::string(plan_block)},
        {"filename", std::string(kUiAttachmentName)},
    };
    return templates::fill_template_placeholders(*body, values);
  }
  return check_failure("fixed_prompt_unavailable");
}

core::Result<std::array<std::string, 5>> render_fixed_prompts() {
  // Built first because it is the input that can fail; its error is passed on unchanged and
  // nothing is rendered.
  auto plan = build_ui_plan_block();
  if (!plan) return std::unexpected(plan.error());
  const std::string ready = sealed_case::ui_ready_markers();
  const std::string cancel = build_ui_cancel_text();
  std::array<std::string, 5> prompts;
  // Slot i belongs to name i, so prompts[3] is the "read" prompt. The array size is written out as
  // five and has to grow together with kFixedPromptNames.
  for (std::size_t i = 0; i < kFixedPromptNames.size(); ++i) {
    auto prompt = render_fixed_prompt(kFixedPromptNames[i], ready, cancel, *plan);
    if (!prompt) return std::unexpected(prompt.error());
    prompts[i] = std::move(*prompt);
  }
  return prompts;
}

}  // namespace quorvil::selfcheck
