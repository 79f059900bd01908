// The way into a running capture's failure handling from outside its own event stream: each
// capture's relay registers its handling under the meeting and the capture generation while it
// runs, and a report names both. A report for another meeting or generation finds nothing and
// changes nothing; a repeat is refused by the handling itself. The reason reserved for tests is
// taken only while the recording-interruption self-check case is installed; no command, event
// or IPC message carries it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "capture/capture_failure.h"
#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::recording {

using CaptureFailureHandler = std::function<core::Task<void>(capture::SourceFailureEvent)>;

// The registration of one running capture's failure handling, removed when it goes; made only
// by register_capture_failure_handler, so that no other owner removes a handling it did not add.
class CaptureFailureRegistration {
 public:
  CaptureFailureRegistration(CaptureFailureRegistration&& other) noexcept;
  CaptureFailureRegistration(const CaptureFailureRegistration&) = delete;
  CaptureFailureRegistration& operator=(const CaptureFailureRegistration&) = delete;
  CaptureFailureRegistration& operator=(CaptureFailureRegistration&&) = delete;
  ~CaptureFailureRegistration();

 private:
  friend CaptureFailureRegistration register_capture_failure_handler(std::string, std::uint64_t,
                                                                     CaptureFailureHandler);
  CaptureFailureRegistration(std::string session_id, std::uint64_t generation);

  std::string m_session_id;
  std::uint64_t m_generation;
  bool m_held = true;
};

// Registers the handling of one running capture for as long as the registration it answers lives.
CaptureFailureRegistration register_capture_failure_handler(std::string session_id, std::uint64_t generation,
                                                            CaptureFailureHandler handler);

// Hands `failure` to the handling of that meeting's capture of that generation and returns when
// it has been handled; returns at once when there is none or the reason is not accepted here.
core::Task<void> handle_capture_failure(host::AppHandle app, std::string session_id, std::uint64_t generation,
                                        capture::SourceFailureEvent failure);

}  // namespace quorvil::recording
