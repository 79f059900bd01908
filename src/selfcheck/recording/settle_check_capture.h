// The end of a recording check's capture: once the check is over, however it ended, no
// capture of its meeting may keep running, its transcript autosave must have stopped, and
// nobody may have taken over the meeting or the account meanwhile. The settle waits while
// someone else stops the capture, stops it itself when nobody does, and answers true only
// when the capture ended under the check's own control.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/runtime.h"
#include "host/app_handle.h"

namespace quorvil::selfcheck::recording {

// One look at the capture.
struct CaptureSettleSnapshot {
  std::optional<std::uint64_t> account;
  std::uint64_t recording_generation = 0;
  std::optional<std::string> meeting;
  enum class Kind { Busy, Empty, Capture } kind = Kind::Empty;
  // Of a capture: its account scope, the identity of its audio tap, its stop request and
  // whether its failure was handled.
  std::optional<std::uint64_t> capture_account;
  const void* capture_handle = nullptr;
  bool stop_requested = false;
  bool failure_handled = false;
};

// What the looks are judged against; the first capture seen and the stopping-seen flag are
// filled in as the settle goes.
struct CaptureSettleExpectation {
  std::string meeting;
  std::uint64_t account = 0;
  std::uint64_t recording_generation = 0;
  const void* capture_handle = nullptr;
  bool stopping_seen = false;
};

enum class SettleVerdict { Act, Wait, Fail };

SettleVerdict judge_capture_settle(CaptureSettleExpectation& expected, const CaptureSettleSnapshot& seen);

core::Task<CaptureSettleSnapshot> capture_settle_snapshot(host::AppHandle app);

struct CaptureSettleLimits {
  std::chrono::milliseconds overall{45000};
  // Until a stop is seen under way, the settle waits only this long for its turn.
  std::chrono::milliseconds early{5000};
  std::chrono::milliseconds poll{25};
};

core::Task<bool> settle_check_capture(std::optional<std::string> meeting_id, host::AppHandle app,
                                      CaptureSettleLimits limits = {});

}  // namespace quorvil::selfcheck::recording
