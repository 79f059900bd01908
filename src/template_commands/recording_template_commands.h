// Showing and changing one meeting's summary template while the choice can still matter:
// while it records or is paused, and during its finish pipeline until the summary starts.
#pragma once

#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "storage/storage_root.h"
#include "templates/meeting_template.h"

namespace quorvil::template_commands {

// The record of one of the signed-in account's templates; the account's catalogue is not
// changed. "Summary template does not exist" for an unknown custom id.
core::Result<templates::MeetingTemplate> snapshot_meeting_template(const templates::TemplateId& id);

// The snapshot saved into the meeting's folder.
core::Status set_meeting_summary_template(const storage::StorageRoot& root, const std::string& session_id,
                                          const templates::TemplateId& id);

// {"selected", "custom", "canSelectBeforeSummary"[, "selectedName"]}.
core::Task<core::Result<core::Json>> get_recording_summary_templates(host::AppHandle app, std::string session_id);
core::Task<core::Status> set_recording_summary_template(host::AppHandle app, std::string session_id,
                                                        templates::TemplateId id);

}  // namespace quorvil::template_commands
