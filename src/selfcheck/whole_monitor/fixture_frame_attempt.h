// One attempt of a sealed whole-display capture while the whole-monitor check runs: what the
// capture path asks of the check's fixture capture, and its three answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "sealed_case/monitor_lease.h"
#include "visual/capture_sources.h"
#include "visual/captured_frame.h"

namespace quorvil::selfcheck {

// Both passes disagreed with each other on the reference frames twice: the case has failed.
inline constexpr std::string_view kNativeWhitelistReferenceChanged = "Sealed native whitelist reference changed";

// Only the reference frames disagreed: the capture path tries once more.
struct RetryFixtureAttempt {
  bool operator==(const RetryFixtureAttempt&) const = default;
};

// The frame to hand out, a retry, or the failure text.
using FixtureAttemptAnswer = std::variant<visual::CapturedScreenFrame, RetryFixtureAttempt, std::string>;

struct FixtureAttemptRequest {
  const sealed_case::OrdinaryMonitorLease& lease;
  std::string_view session;
  const core::CaptureMonitor& target;
  // 1, then 2 after a retry.
  std::uint64_t attempt = 1;
  std::chrono::steady_clock::time_point deadline;
};

// The whole-monitor check's attempt (fixture_capture_attempt.h): its start installs it.
using FixtureAttemptHook =
    std::function<FixtureAttemptAnswer(const visual::CaptureContext&, const FixtureAttemptRequest&)>;

// Replaces the installed attempt; an empty function takes it away.
void install_fixture_attempt_hook(FixtureAttemptHook hook);
// A copy of the installed attempt; empty while none is.
FixtureAttemptHook fixture_attempt_hook();

}  // namespace quorvil::selfcheck
