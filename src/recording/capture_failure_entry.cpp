#include "recording/capture_failure_entry.h"

#include <map>
#include <mutex>
#include <utility>

#include "host/check_seam.h"

namespace quorvil::recording {
namespace {

using Key = std::pair<std::string, std::uint64_t>;

struct Handlers {
  std::mutex mutex;
  std::map<Key, CaptureFailureHandler> by_capture;
};

Handlers& handlers() {
  static Handlers instance;
  return instance;
}

}  // namespace

std::function<void()> register_capture_failure_handler(std::string session_id, std::uint64_t generation,
                                                       CaptureFailureHandler handler) {
  Key key{std::move(session_id), generation};
  {
    std::lock_guard lock(handlers().mutex);
    handlers().by_capture[key] = std::move(handler);
  }
  return [key] {
    std::lock_guard lock(handlers().mutex);
    handlers().by_capture.erase(key);
  };
}

core::Task<void> handle_capture_failure(host::AppHandle, std::string session_id, std::uint64_t generation,
                                        capture::SourceFailureEvent failure) {
  // A controlled fault is handled only where a check asks for it; elsewhere it is ignored.
  if (failure.reason.tag == capture::CaptureFailureTag::ControlledTestFault &&
      !host::check_seam().handles_controlled_capture_fault()) {
    co_return;
  }
  CaptureFailureHandler handler;
  {
    std::lock_guard lock(handlers().mutex);
    auto found = handlers().by_capture.find(Key{session_id, generation});
    if (found == handlers().by_capture.end()) co_return;
    handler = found->second;
  }
  co_await handler(std::move(failure));
}

}  // namespace quorvil::recording
