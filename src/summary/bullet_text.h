// Comparing summary bullets written by a model: utterance tokens in the forms models write
// them, list markers, inline Markdown emphasis and the "none" bullet of every built-in
// language. White space is Unicode White_Space throughout.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::summary {

// "U" and ASCII digits after trimming, one pair of surrounding brackets dropping and ASCII
// upper-casing ("[u12]" gives "U12", "U012" stays "U012"); none for anything else.
std::optional<std::string> normalize_utterance_token(std::string_view reference);

// What follows "- ", "* " or "<digits>. " at the start of the trimmed line; none without one.
std::optional<std::string_view> strip_list_marker(std::string_view line);

// The text trimmed, its white space runs folded into one space, and links, bold, italic and
// code spans reduced to their text, in at most three passes.
std::string strip_inline_markdown(std::string_view text);

// Whether the bullet only repeats the "none" bullet of a built-in language ("- None.", with
// or without its marker and emphasis, in any letter case).
bool is_none_bullet(std::string_view text);

}  // namespace quorvil::summary
