/*
 * Judges a first run's report by its own flag, its final phase and the shared recording rule
 * together.
 */
#include "selfcheck/capture/recording_case_records.h"

namespace quorvil::selfcheck {

bool capture_report_passes(const recording::Report& report, recording::CaptureSource source) {
  // The false selects the first run's rule; read_back_recording_case passes true when it judges
  // its own report.
  return report.passed && report.phase == "complete" && recording::recording_report_passed(report, false, source);
}

}  // namespace quorvil::selfcheck
