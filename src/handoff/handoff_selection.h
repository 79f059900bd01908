// What a person picked to hand off from one meeting: the to-dos, the attached files and which
// of the meeting's summary, cited excerpts and saved screenshots go with them.
#pragma once

#include <string>
#include <vector>

#include "core/record.h"

namespace quorvil::handoff {

struct HandoffSelection {
  std::string session_id;
  bool include_summary = false;
  std::vector<std::string> todo_ids;
  bool include_evidence = false;
  std::vector<std::string> file_ids;
  bool include_screenshots = false;

  static constexpr auto fields() {
    return core::record<HandoffSelection>(
        "HandoffSelection", core::field("sessionId", &HandoffSelection::session_id),
        core::field("includeSummary", &HandoffSelection::include_summary),
        core::field("todoIds", &HandoffSelection::todo_ids),
        core::field("includeEvidence", &HandoffSelection::include_evidence),
        core::field("fileIds", &HandoffSelection::file_ids),
        core::field("includeScreenshots", &HandoffSelection::include_screenshots).or_default());
  }
};

}  // namespace quorvil::handoff
