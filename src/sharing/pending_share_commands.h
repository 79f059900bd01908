// What a share link left for the front end when it opened the application: the pending share
// id is read without being taken, and dismissed only while it is still the one named; the
// pending visual report is taken once.
#pragma once

#include <string>

#include "core/json.h"

namespace quorvil::sharing {

// The pending share id as a JSON string, or null.
core::Json pending_shared_artifact();
// The pending visual report share taken out of its slot: {"sessionId", "reportId"}, or null.
core::Json take_pending_visual_report_share();
// Clears the pending share id when it is byte for byte `shareId`; a newer one stays.
core::Json dismiss_shared_artifact(std::string shareId);

}  // namespace quorvil::sharing
