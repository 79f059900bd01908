/*
 * Registers both shared observer slots when a collector is built and passes null to both
 * registrations when it is destroyed.
 */
#include "selfcheck/reliability/reliability_event_collector.h"

namespace quorvil::selfcheck {

ReliabilityEventCollector::ReliabilityEventCollector() {
  sealed_case::register_live_line_observer(m_lines);
  host::register_capture_failure_observer(m_failures);
}

ReliabilityEventCollector::~ReliabilityEventCollector() {
  sealed_case::register_live_line_observer(nullptr);
  host::register_capture_failure_observer(nullptr);
}

}  // namespace quorvil::selfcheck
