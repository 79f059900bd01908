#include "capture/meeting_observation.h"

#include "capture/stop_waits.h"

namespace quorvil::capture {

core::Task<void> stop_meeting_observation(std::unique_ptr<MeetingSpeakersSupervisor>& supervisor,
                                          const CaptureLimits& limits) {
  auto taken = std::move(supervisor);
  if (!taken) co_return;
  // Raised, not only stored: an observer waiting out its back-off wakes for it at once.
  raise_capture_stop(*taken->stop_flag);
  if (!taken->task) co_return;
  const bool ended = co_await taken->task.wait_for(limits.observation_stop);
  if (ended) co_return;
  taken->task.abort();
  co_await taken->task.wait_for(limits.observation_abort);
}

}  // namespace quorvil::capture
