/*
 * Fills a prompt document with the language rules for a meeting. The given language is looked up
 * in the built-in table; a match selects the fixed policy and its values, no match the automatic
 * policy with the whole table as JSON. In both cases the request to name the locale is rendered
 * first, as its text is one of the values put into the policy.
 */
#include "workstream/language_instruction.h"

#include <nlohmann/json.hpp>

#include "summary/languages.h"
#include "workstream/prompt_template_use.h"

namespace quorvil::workstream {
namespace {

constexpr std::string_view kFixedPolicy = "meeting-language-policy.md";
constexpr std::string_view kAutoPolicy = "meeting-language-auto-policy.md";
constexpr std::string_view kResponseLocale = "meeting-language-response-locale.md";

std::string output_locale_instruction(ResponseLocale response_locale, const std::string& locale) {
  // An empty string still fills the policy's placeholder, so the policy renders the same way
  // whether or not the locale is asked for.
  if (response_locale == ResponseLocale::NotAsked) return {};
  return render_workstream_prompt(kResponseLocale, {{"locale", locale}}).value_or("");
}

}  // namespace

std::string supported_locales_json() {
  // nlohmann::json keeps object keys sorted, which is the byte order asked for.
  nlohmann::json locales = nlohmann::json::array();
  for (const auto& language : summary::built_in_languages()) {
    const auto& h = language.headings;
    nlohmann::json headings = {{"meeting_summary", h.meeting_summary},     {"executive_summary", h.executive_summary},
                               {"decisions", h.decisions},                 {"outstanding_items", h.outstanding_items},
                               {"risks_mitigation", h.risks_mitigation},   {"participants", h.participants},
                               {"action_items", h.action_items},           {"unassigned", h.unassigned},
                               {"none_bullet", h.none_bullet}};
    locales.push_back({{"headings", std::move(headings)}, {"language", language.name}, {"locale", language.code}});
  }
  return locales.dump();
}

std::string build_language_instruction(std::optional<std::string_view> language, ResponseLocale response_locale) {
  // A missing language and an unknown one both end as null and so share the automatic branch.
  const summary::Language* fixed = language ? summary::normalize_language_code(*language) : nullptr;
  if (fixed) {
    // The values come from the table entry, not from the caller's text, so an alias is written as
    // the entry's own name and code.
    return render_workstream_prompt(kFixedPolicy,
                                    {{"language_name", fixed->name},
                                     {"locale", fixed->code},
                                     {"none_bullet", fixed->headings.none_bullet},
                                     {"output_locale_instruction", output_locale_instruction(response_locale, fixed->code)}})
        .value_or("");
  }
  // No locale is known yet, so the literal "CODE" is passed where the fixed policy passes a real
  // code.
  return render_workstream_prompt(kAutoPolicy,
                                  {{"supported_locales", supported_locales_json()},
                                   {"output_locale_instruction", output_locale_instruction(response_locale, "CODE")}})
      .value_or("");
}

}  // namespace quorvil::workstream
