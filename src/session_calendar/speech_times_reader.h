// The times of a live transcript's lines read from its text without building the document: the
// text is checked as the JSON parser checks it, its strings passed over where they lie.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvil::session_calendar {

// The times of one live-transcript line as stored; other keys are not read.
struct SpeechTime {
  std::optional<double> timestamp;
  std::optional<double> end_timestamp;
};

// The lines' times when `text` is a JSON array of objects whose "timestamp" and "endTimestamp"
// are missing, null or numbers; otherwise no lines.
std::vector<SpeechTime> read_speech_times_text(const std::string& text);

}  // namespace quorvil::session_calendar
