/*
 * Routes a capture failure to the handler registered for that meeting and generation. Handlers sit
 * in one process-wide map behind a mutex; the registration object returned to the caller removes
 * its entry when destroyed, after which failures of that capture are dropped.
 */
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
  // Built on first use, which the language makes thread-safe.
  static Handlers instance;
  return instance;
}

}  // namespace

CaptureFailureRegistration::CaptureFailureRegistration(std::string session_id, std::uint64_t generation)
    : m_session_id(std::move(session_id)), m_generation(generation) {}

// The source gives up m_held, so that a moved-from registration does not erase the entry its
// successor now owns.
CaptureFailureRegistration::CaptureFailureRegistration(CaptureFailureRegistration&& other) noexcept
    : m_session_id(std::move(other.m_session_id)),
      m_generation(other.m_generation),
      m_held(std::exchange(other.m_held, false)) {}

CaptureFailureRegistration::~CaptureFailureRegistration() {
  if (!m_held) return;
  std::lock_guard lock(handlers().mutex);
  handlers().by_capture.erase(Key{m_session_id, m_generation});
}

CaptureFailureRegistration register_capture_failure_handler(std::string session_id, std::uint64_t generation,
                                                            CaptureFailureHandler handler) {
  {
    std::lock_guard lock(handlers().mutex);
    // The key copies session_id, which is moved from only after the lock is released.
    handlers().by_capture[Key{session_id, generation}] = std::move(handler);
  }
  return CaptureFailureRegistration(std::move(session_id), generation);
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
    // Copied out so the mutex is free before the co_await, where the coroutine may suspend, and so
    // the handler survives its entry being erased while it runs.
    handler = found->second;
  }
  co_await handler(std::move(failure));
}

}  // namespace quorvil::recording
