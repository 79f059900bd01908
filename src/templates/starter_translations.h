// The editable summary starter's document in each interface language but English.
#pragma once

#include <string_view>

namespace quorvil::templates {

// The document of a language code exactly as the language table writes it; empty for English
// and unknown codes.
std::string_view starter_translation(std::string_view code);

}  // namespace quorvil::templates
