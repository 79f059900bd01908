// The section skeleton placed into every summary prompt as {{summary_structure}}: the
// meeting's own template, else the account's selected template, else a built-in default
// with headings in the summary language.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "summary/languages.h"
#include "templates/meeting_template.h"

namespace quorvil::templates {

// `summary_locale`: the meeting's summary locale code, when it has one. `language`: that
// code, or the name the transcript detector gave. Never fails.
std::string resolve_summary_structure(const std::optional<std::string>& summary_locale,
                                      const std::optional<std::string>& language,
                                      const std::optional<templates::MeetingTemplate>& meeting_template);

// The default structure with these headings, HTML comments removed, trimmed.
std::string render_default_summary_structure(const summary::SummaryHeadings& headings);

}  // namespace quorvil::templates
