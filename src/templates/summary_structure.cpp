/*
 * Picks the section skeleton for one summary prompt, taking the first source that supplies one.
 * resolve_summary_structure uses the template handed in, or else asks the template store for the
 * account's selection, and goes to language_default when the chosen template carries no structure.
 * That fallback renders a default document with one language's headings, except for Chinese of
 * unknown script, where the model is told to pick the headings itself. The code keeps no state of
 * its own.
 */
#include "templates/summary_structure.h"

#include <cstdio>
#include <cstdlib>

#include "core/code_points.h"
#include "core/text.h"
#include "templates/prompt_templates.h"
#include "templates/summary_template_store.h"
#include "templates/summary_template_text.h"

namespace quorvil::templates {
namespace {

constexpr std::string_view kAutoChineseDocument = R"doc(# Default structure before Auto Chinese script is resolved

```text
Use the section order and guidance below. Replace every bracketed heading key with the selected locale's corresponding canonical heading from the language policy; never print bracketed keys. Select the locale and Chinese writing script from the transcript, then use it consistently.

# [meeting_summary]
## [executive_summary]
(2-3 sentences: topic, outcome, next step. No bullets. Do NOT repeat details covered in sections below.)
## [decisions]
- (WHAT was explicitly agreed - standalone facts only, no rationale, no action, no risk. A decision requires clear agreement in the transcript; if a topic was only proposed, debated, or left pending, it is NOT a decision - put it under Outstanding Items.)
## [outstanding_items]
- (WHAT is unresolved - open questions, proposals not yet agreed, and topics explicitly left pending. State the status, e.g. "proposed", "pending", "no conclusion reached". Not decisions or tasks. Include responsible party if known.)
## [risks_mitigation]
- (WHAT could go wrong and HOW to prevent it - only items not already captured as decisions or tasks)

{{action_items}}
```
)doc";


// The bare name "Chinese" does not say which script to write, so no fixed set of headings can be
// chosen yet and the bracketed document leaves that to the model. A meeting with a summary locale
// skips this branch, even when the language is "Chinese", and gets the headings found for
// `language`.
std::string language_default(const std::optional<std::string>& summary_locale, const std::optional<std::string>& language) {
  if (!summary_locale && language == "Chinese") {
    auto body = templates::render_prompt_template(kAutoChineseDocument, {});
    if (!body) {
      std::fputs("Bundled Auto structure must contain a fenced block\n", stderr);
      std::abort();
    }
    return *body;
  }
  const summary::Language* entry = language ? summary::normalize_language_code(*language) : nullptr;
  // A missing language and one that normalize_language_code does not recognise both arrive here as
  // null and take the first built-in language, so the list must not be empty.
  if (!entry) entry = &summary::built_in_languages().front();
  return render_default_summary_structure(entry->headings);
}

}  // namespace

std::string render_default_summary_structure(const summary::SummaryHeadings& headings) {
  const templates::PromptVars vars = {{"app_name", std::string(templates::kProductName)},
                                      {"meeting_summary_heading", headings.meeting_summary},
                                      {"executive_summary_heading", headings.executive_summary},
                                      {"decisions_heading", headings.decisions},
                                      {"outstanding_items_heading", headings.outstanding_items},
                                      {"risks_mitigation_heading", headings.risks_mitigation}};
  // Stays empty while no source has given text, so a template file that is absent and one that is
  // blank both lead to the compiled-in document.
  std::string filled;
  if (auto body = templates::load_prompt_template("summary-structure-default.md")) {
    std::string text = templates::fill_template_placeholders(*body, vars);
    if (!core::is_unicode_blank(text)) filled = core::trim_unicode_whitespace(text);
  }
  if (filled.empty()) {
    if (auto body = templates::render_prompt_template(templates::default_summary_structure_document(), vars))
      filled = core::trim_unicode_whitespace(*body);
  }
  return core::trim_unicode_whitespace(templates::strip_html_comments(filled));
}

std::string resolve_summary_structure(const std::optional<std::string>& summary_locale,
                                      const std::optional<std::string>& language,
                                      const std::optional<templates::MeetingTemplate>& meeting_template) {
  // A meeting template that is present but has no structure still counts as chosen: the account's
  // template is then not consulted, and the language default is used. When nobody is signed in
  // there is no anchor, and `chosen` stays empty with the same outcome.
  std::optional<templates::MeetingTemplate> chosen = meeting_template;
  if (!chosen) {
    if (auto anchor = templates::classic_summary_template_path())
      chosen = templates::build_meeting_summary_template(*anchor, templates::load_summary_templates_or_default(*anchor));
  }
  if (chosen && chosen->structure) return *chosen->structure;
  return language_default(summary_locale, language);
}

}  // namespace quorvil::templates
