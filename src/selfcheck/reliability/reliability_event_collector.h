// What the program tells its own front end while a reliability recording runs, gathered as the
// front end hears it: the recording's live lines with the cue words they held, and the capture
// failures it reported. The collector registers the live line observer and the capture failure
// observer together and removes both when it goes, on every path.
#pragma once

#include <memory>

#include "host/capture_failure_observer.h"
#include "sealed_case/live_line_observer.h"

namespace quorvil::selfcheck {

class ReliabilityEventCollector {
 public:
  // Empty: no meeting watched, nothing counted, no flag raised.
  ReliabilityEventCollector();
  ReliabilityEventCollector(const ReliabilityEventCollector&) = delete;
  ReliabilityEventCollector& operator=(const ReliabilityEventCollector&) = delete;
  ~ReliabilityEventCollector();

  // Read and changed only under the slot's own lock.
  sealed_case::LiveLineObserverSlot& lines() { return *m_lines; }
  host::CaptureFailureObserverSlot& failures() { return *m_failures; }

 private:
  std::shared_ptr<sealed_case::LiveLineObserverSlot> m_lines = std::make_shared<sealed_case::LiveLineObserverSlot>();
  std::shared_ptr<host::CaptureFailureObserverSlot> m_failures = std::make_shared<host::CaptureFailureObserverSlot>();
};

}  // namespace quorvil::selfcheck
