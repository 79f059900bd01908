#include "selfcheck/product_seam.h"

#include "sealed_case/live_line_observer.h"
#include "sealed_case/live_transcript_observer.h"
#include "sealed_case/selfcheck_speech_hooks.h"
#include "sealed_case/whole_monitor_case.h"

namespace quorvil::selfcheck {

// A final update with words: the recording UI case counts it and binds its parts' lineage, then
// the whole-monitor case keeps its parts as its live lines.
void ProductSeam::observe_final_speech(std::string_view meeting_id, std::string_view capture_run_id,
                                       const std::vector<host::SpeechPartView>& parts) {
  sealed_case::note_selfcheck_final_speech(meeting_id);
  sealed_case::check_selfcheck_speech_lineage(meeting_id, capture_run_id, parts);
  sealed_case::note_whole_monitor_speech(meeting_id, capture_run_id, parts);
}

// A delivered line: the capture checks' line observer, then the recording check's text observer.
void ProductSeam::observe_live_line(const core::Json& payload) {
  sealed_case::observe_live_line(payload);
  sealed_case::observe_live_text(payload);
}

}  // namespace quorvil::selfcheck
