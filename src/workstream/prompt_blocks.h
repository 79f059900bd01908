// Smaller blocks of the meeting prompts: the transcript lines with speaker references, the
// participant clean-up request and the correction-notes section.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"
#include "storage/transcript_line.h"
#include "vocabulary/correction_notes.h"
#include "workstream/participant_cleanup.h"

namespace quorvil::workstream {

// A line with a speaker identity speaks as "<@speaker:...> " + its label ("Unknown speaker"
// without one), so the model can name speakers by reference; other lines are unchanged.
std::vector<storage::TranscriptLine> speaker_tagged_lines_for_prompt(const std::vector<storage::TranscriptLine>& lines);

// [{"id":…,"label":…,"roster":[…],"local":…},…]
core::Json participant_labels_to_json(const std::vector<summary::ParticipantLabel>& labels);

inline constexpr std::size_t kMaxParticipantCleanupJsonBytes = 16384;

// With labels and a prompt that is not blank: appends the clean-up instruction and the labels'
// JSON (angle brackets written as \u003c and \u003e). A JSON longer than 16,384 bytes is not
// sent and the labels are emptied, so no clean-up is expected from the answer.
void append_participant_cleanup_request(std::vector<summary::ParticipantLabel>& labels, std::string& prompt);

// One line per note filled into "context-correction-notes-injection-section.md"; empty for no
// notes or when the document cannot be loaded (reported on standard error).
std::string render_correction_notes_section(const std::vector<vocabulary::CorrectionNote>& notes);

}  // namespace quorvil::workstream
