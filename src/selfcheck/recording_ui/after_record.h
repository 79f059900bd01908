// What the recording UI case's after-speech step finds once the recording resumed: the after
// stimulus in the audio captured since the resume, new final speech and screen samples, the
// live speech parts and screenshots since the resume, and one screenshot the screen-context
// model decided on that belongs to a final speech part with the after cue words.
#pragma once

#include <string_view>
#include <vector>

#include "sealed_case/recording_ui_case.h"
#include "visual/visual_references.h"

namespace quorvil::selfcheck {

// `capture_run` is the run the case's speech parts descend from (empty: none is associated);
// `captured_since_mark` is the capture's PCM after the resume's mark; `dom_cues` whether the
// driver saw the after cue words on the page. The after stimulus is the case's third reference
// PCM (none: no quarter is found).
sealed_case::AfterRecord compute_after_record(const sealed_case::RecordingUiCaseState& state, std::string_view capture_run,
                                       const std::vector<visual::VisualReference>& references,
                                       std::string_view captured_since_mark, bool dom_cues);

// New speech, new samples, the cue words on the page, the association and all four quarters.
bool after_record_passes(const sealed_case::AfterRecord& after);

}  // namespace quorvil::selfcheck
