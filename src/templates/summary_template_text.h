// The built-in summary template texts (the editable starter of each language, the default
// structure of a summary prompt) and the text rules applied to any summary template.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "summary/languages.h"

namespace quorvil::templates {

inline constexpr std::string_view kProductName = "Quorvil";
inline constexpr std::size_t kCustomTemplateByteCap = 8192;

// The compiled-in copy of "summary-structure-default.md": placeholders for the product name
// and the five headings; the line "{{action_items}}" reaches the model as it is.
std::string_view default_summary_structure_document();

// The editable starter of a language code (ASCII case ignored against the twelve codes;
// anything else gives English): the language's starter document (comment and guidance in
// that language) with the product name and the language's headings, trimmed, the
// action-items marker kept.
std::string builtin_summary_starter(std::string_view language_code);

// CR LF becomes LF, then one final LF is removed.
std::string normalize_template_line_endings(std::string_view text);

// Unicode white space removed at the end only.
std::string trim_trailing_whitespace(std::string_view text);

// True when a line outside HTML comments, trimmed, is exactly "{{action_items}}".
bool has_action_items_marker_line(std::string_view text);

// The lines whose trimmed text is "{{action_items}}" dropped, trailing white space removed,
// one LF appended.
std::string remove_action_items_marker(std::string_view text);

// None when over the cap (noted on standard error) or empty once comments are removed;
// otherwise trimmed, with the summary prompt's block tags escaped.
std::optional<std::string> sanitize_custom_summary_template(std::string_view text);

}  // namespace quorvil::templates
