// What the live delivery tells the recording UI case of its final speech: each final update
// with words of the case meeting is counted, and its parts enter the case's lineage map when
// their ids descend from the meeting's capture run (a part's id begins with its run's id; the
// case binds the first run it sees). Outside an armed, mounted case the hooks do nothing.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "host/check_seam.h"

namespace quorvil::sealed_case {

inline constexpr std::size_t kSpeechPartIdLimit = 300;
inline constexpr std::size_t kSpeechPartLimit = 500;

void note_selfcheck_final_speech(std::string_view meeting_id);
// "recording_ui_speech_lineage_rejected" for another meeting or another run than the bound one,
// "recording_ui_speech_lineage_invalid" for the first unsound part.
void check_selfcheck_speech_lineage(std::string_view meeting_id, std::string_view capture_run_id,
                                    const std::vector<host::SpeechPartView>& parts);

}  // namespace quorvil::sealed_case
