// The By topic summary structure: a title, the participants marker, one guidance paragraph
// asking for a recap and one section per topic, and the action-items marker. The English
// document is the structure itself; eleven translations are the starting texts of custom
// templates created in those interface languages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::templates {

// The fenced body of the English document, trimmed (markers kept).
std::string builtin_by_topic_structure();

// The translation for an interface language (ASCII case ignored; only the eleven codes
// match), else builtin_by_topic_structure().
std::string localized_by_topic_starter(std::string_view language_code);

// Rewrites By topic files written by earlier versions: adds the participants marker and
// replaces the earlier topic guidance. None when nothing changed.
std::optional<std::string> upgrade_by_topic_structure(std::string_view text);

}  // namespace quorvil::templates
