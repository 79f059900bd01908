// "notes:produced": hands the notes and citations of a newly published summary to the front
// end. Sent once a publication succeeded; a sender working for a whole-meeting transcription
// attempt first checks that the attempt is still the meeting's current one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "host/app_handle.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"

namespace quorvil::summary {

inline constexpr std::string_view kNotesProducedEvent = "notes:produced";

struct NotesProducedPayload {
  std::string session_id;
  std::vector<MeetingNote> notes;
  std::vector<SummaryCitationItem> citations;
};

// The notes of the meeting's speaker state when it has a list (an empty one included), else
// the fallback; the citations as the speaker state has them.
NotesProducedPayload build_notes_produced_payload(std::optional<std::vector<MeetingNote>> notes,
                                                  std::vector<SummaryCitationItem> citations, std::string session_id,
                                                  std::vector<MeetingNote> fallback);

// {"sessionId":...,"notes":[...],"citations":[...]}; no "citations" key when there are none.
core::Json notes_produced_payload_to_json(const NotesProducedPayload& payload);

// Sends the event to every window; the channel's failure is returned to the sender.
core::Status emit_notes_produced(const host::AppHandle& app, const NotesProducedPayload& payload);

}  // namespace quorvil::summary
