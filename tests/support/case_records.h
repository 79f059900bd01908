// The case records a process keeps for its UI self-check (the capture check's case, the
// recording UI case and the whole-monitor record), emptied when a test begins and again when it
// ends: the test installs the ones it needs and leaves none to the tests after it.
#pragma once

#include "sealed_case/recording_ui_case.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/whole_monitor_case.h"

namespace quorvil::testing {

class EmptyCaseRecords {
 public:
  EmptyCaseRecords() { empty(); }
  ~EmptyCaseRecords() { empty(); }
  EmptyCaseRecords(const EmptyCaseRecords&) = delete;
  EmptyCaseRecords& operator=(const EmptyCaseRecords&) = delete;

 private:
  static void empty() {
    sealed_case::clear_ui_check_case();
    sealed_case::clear_recording_ui_state();
    sealed_case::clear_whole_monitor_case();
  }
};

}  // namespace quorvil::testing
