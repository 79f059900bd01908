// The participant clean-up labels of a meeting's attendance, as the summary request sends
// them: one per unmatched gallery name {id: its ordinal, label, roster: the known names it
// contains, local: false}, then one per other known name with an empty roster.
#pragma once

#include <optional>
#include <vector>

#include "speaker_evidence/meeting_attendance.h"
#include "templates/meeting_template.h"
#include "workstream/participant_cleanup.h"

namespace quorvil::workstream {

std::vector<summary::ParticipantLabel> attendance_labels(const speaker_evidence::MeetingAttendance& attendance);

// Whether the template's structure has a line that is, trimmed, "{{participants}}".
bool structure_asks_for_participants(const std::optional<templates::MeetingTemplate>& choice);

}  // namespace quorvil::workstream
