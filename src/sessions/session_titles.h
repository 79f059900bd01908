// Meeting titles: cleaning a title a model suggested, and recognising the placeholder names
// that a suggested title may replace.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::sessions {

// One line of at most 60 characters without quotes, leading "#" or closing punctuation; none
// when nothing is left or the result is a placeholder name.
std::optional<std::string> clean_suggested_session_title(std::string_view text);

// "untitled", "Untitled Session" (any ASCII case) or a "%Y-%m-%d %H:%M" time, each possibly
// after "Meeting " or "Session ".
bool is_placeholder_session_name(std::string_view name);

}  // namespace quorvil::sessions
