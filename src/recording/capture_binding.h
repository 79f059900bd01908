// What ties a started capture to its recording: the meeting, the recording generation the
// capture was started in (and how to read the current one), and the recording-control lock
// that every change of capture or of the meeting's state holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/async_lock.h"
#include "host/app_handle.h"

namespace quorvil::sessions {
class SessionManager;
}

namespace quorvil::recording {

struct CaptureBinding {
  host::AppHandle app;
  std::shared_ptr<sessions::SessionManager> manager;
  std::string session_id;
  std::uint64_t generation = 0;
  std::function<std::uint64_t()> current_generation;
  core::AsyncMutex* control_lock = nullptr;
};

}  // namespace quorvil::recording
