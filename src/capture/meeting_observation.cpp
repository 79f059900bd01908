#include "capture/meeting_observation.h"

namespace quorvil::capture {

core::Task<void> stop_meeting_observation(std::unique_ptr<MeetingSpeakersSupervisor>& supervisor,
                                          const CaptureLimits& limits) {
  auto taken = std::move(supervisor);
  if (!taken) co_return;
  taken->stop_flag->store(true);
  if (!taken->task) co_return;
  const bool ended = co_await taken->task.wait_for(limits.observation_stop);
  if (ended) co_return;
  taken->task.abort();
  co_await taken->task.wait_for(limits.observation_abort);
}

}  // namespace quorvil::capture
