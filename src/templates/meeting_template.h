// The summary template frozen into one meeting when its recording starts.
#pragma once

#include <optional>
#include <string>

namespace quorvil::templates {

struct MeetingTemplate {
  // When present, the meeting's summaries follow exactly this structure.
  std::optional<std::string> structure;
};

}  // namespace quorvil::templates
