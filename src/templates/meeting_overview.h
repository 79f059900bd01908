// The one-paragraph overview a summary may open with ("**Topic**: …" after its title and its
// participants), shown under a visual report's title.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::templates {

// `<p class="meeting-overview"><strong>label</strong>: text</p>`, escaped, or none when the
// summary does not open with such a paragraph.
std::optional<std::string> extract_meeting_overview(std::string_view summary);

}  // namespace quorvil::templates
