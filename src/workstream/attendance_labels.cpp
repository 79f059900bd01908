/*
 * Builds the numbered participant labels from a meeting's attendance, and looks for the
 * participants placeholder in a template's structure.
 */
#include "workstream/attendance_labels.h"

#include <set>

#include "core/text.h"
#include "workstream/unified_reply.h"

namespace quorvil::workstream {

std::vector<summary::ParticipantLabel> attendance_labels(const speaker_evidence::MeetingAttendance& attendance) {
  std::vector<summary::ParticipantLabel> labels;
  std::set<std::string> entry_labels;
  for (const auto& entry : attendance.entries) {
    // The size before the push is the id, so ids run on through both loops: two entries and one
    // other name get 0, 1 and 2.
    labels.push_back({labels.size(), entry.label, entry.matches, false});
    entry_labels.insert(entry.label);
  }
  for (const auto& name : attendance.known_names) {
    if (!entry_labels.contains(name)) labels.push_back({labels.size(), name, {}, false});
  }
  return labels;
}

bool structure_asks_for_participants(const std::optional<templates::MeetingTemplate>& choice) {
  if (!choice || !choice->structure) return false;
  std::string_view text = *choice->structure;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (core::trim(text.substr(0, end)) == kParticipantsPlaceholder) return true;
    // The last line has no break after it. Without this exit, end + 1 would wrap to 0 and the loop
    // would never finish.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace quorvil::workstream
