// The times of a live transcript's lines read from its text without building the document: the
// text is checked as the JSON parser checks it, its strings passed over where they lie.
#pragma once

#include <string>
#include <vector>

#include "session_calendar/meeting_times.h"

namespace quorvil::session_calendar {

// The lines' times when `text` is a JSON array of objects whose "timestamp" and "endTimestamp"
// are missing, null or numbers; otherwise no lines.
std::vector<SpeechTime> read_speech_times_text(const std::string& text);

}  // namespace quorvil::session_calendar
