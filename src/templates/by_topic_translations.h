// The By topic structure translated into the interface languages that have their own
// starting text (every language of the table but English).
#pragma once

#include <string_view>

namespace quorvil::templates {

// The document for a language code (ASCII case ignored, codes of two or five bytes only);
// empty when the language has none.
std::string_view by_topic_translation(std::string_view language_code);

}  // namespace quorvil::templates
