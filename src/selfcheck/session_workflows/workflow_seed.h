// The calendar and sharing check's own meeting made in the account's sessions folder: one
// second of silence as its audio, marked imported, one transcript line that is the public
// transcript, the owned summary (with a link to a private image) as its notes and summary.md,
// and the state ready. The caller holds the read side of the account-switch lock.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck::session_workflows {

inline constexpr std::string_view kWorkflowLineId = "quorvil-workflow-line-42";
inline constexpr std::string_view kOwnedSummary =
    "# Owned summary\n\nQUORVILPUBLICSUMMARY42: the violet team meets on Friday.\n\n"
    "![private fixture](file:///quorvil-private-fixture.png)\n";

struct SeededMeeting {
  std::string session_id;
  // Its creation time, the date its shares carry.
  std::string meeting_date;
};

// Code: "workflows_seed_failed" (any step; what was made stays).
core::Result<SeededMeeting> seed_workflow_meeting(const storage::StorageRoot& root, std::string_view title);

}  // namespace quorvil::selfcheck::session_workflows
