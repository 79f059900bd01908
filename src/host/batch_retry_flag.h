// Set while a retried whole-meeting transcription runs, so that others (meeting detection)
// can tell without a lock.
#pragma once

#include <atomic>

namespace quorvil::host {

std::atomic<bool>& batch_retry_in_progress();

}  // namespace quorvil::host
