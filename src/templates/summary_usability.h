// Whether a stored summary text is a summary a reader can use.
#pragma once

#include <string_view>

namespace quorvil::templates {

// Non-empty after trimming, not an "[APIError]" text, and over 600 bytes or holding a "#"
// heading line.
bool is_usable_summary_text(std::string_view text);

}  // namespace quorvil::templates
