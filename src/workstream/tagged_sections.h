// The tagged sections of a model's answer ("<title>...</title>", "<summary>...</summary>",
// ...): reading one, and cutting out the blocks that other readers must not see. Every
// function scans the text once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "summary/languages.h"

namespace quorvil::workstream {

// The text between the first "<name>" and the first "</name>" of the whole text, untrimmed;
// none when a tag is missing or the first closing tag does not come after the opening tag.
std::optional<std::string> extract_tagged_section(std::string_view text, std::string_view name);

// Every complete "<output_locale>...</output_locale>" block removed (an opening tag without a
// closing tag stops the removal and stays), then the text trimmed.
std::string strip_output_locale_blocks(std::string_view text);

// Every "<vocabulary_scores>...</vocabulary_scores>" block removed; an unclosed one takes the
// rest of the text with it.
std::string strip_vocabulary_scores_blocks(std::string_view text);

// The language the "<output_locale>" section names (a code, name or alias); none when it is
// missing or unknown.
const summary::Language* output_locale_from_response(std::string_view text);

}  // namespace quorvil::workstream
