/*
 * Hands out one display frame once lease, shared hold and window seal allow it, and otherwise
 * answers a text as the error. One guard runs before each attempt and repeatedly on the finished
 * frame, against a deadline fixed once for all attempts. The attempt is passed in as a function; a
 * process-wide slot under a mutex keeps an installed one for callers to fetch.
 */
#include "selfcheck/whole_monitor/sealed_monitor_capture.h"

#include <mutex>

#include "core/sha256.h"
#include "sealed_case/monitor_lease.h"
#include "sealed_case/recording_ui_capture.h"
#include "sealed_case/whole_monitor_case.h"
#include "visual/capture_texts.h"
#include "selfcheck/whole_monitor/whole_monitor_fixture.h"

namespace quorvil::selfcheck {
namespace {

using Clock = std::chrono::steady_clock;
using visual::CaptureContext;
using visual::CaptureMonitor;
using visual::CapturedScreenFrame;

constexpr std::uint64_t kMostAttempts = 2;
// The guard's passes a frame needs after its attempt before it is handed out.
constexpr int kGuardsAfterFrame = 4;

struct HookSlot {
  std::mutex mutex;
  FixtureAttemptHook hook;
};

HookSlot& hook_slot() {
  static HookSlot slot;
  return slot;
}

// Compares the whole text, so an attempt or guard that reports a changed reference must use the
// constant unaltered, or the case records no failure for it.
std::unexpected<core::Error> refused(std::string text) {
  if (text == kNativeWhitelistReferenceChanged) {
    sealed_case::record_first_whole_monitor_failure("whole_monitor_native_whitelist_unstable");
  }
  return core::fail(std::move(text));
}

// The digest the raster ledger knows a frame by: its pixels' SHA-256.
std::string raster_digest(const CapturedScreenFrame& frame) {
  return core::sha256_hex({reinterpret_cast<const char*>(frame.pixels.data()), frame.pixels.size()});
}

}  // namespace

void install_fixture_attempt_hook(FixtureAttemptHook hook) {
  std::lock_guard lock(hook_slot().mutex);
  hook_slot().hook = std::move(hook);
}

// Answers a copy taken under the lock, so the hook runs without the lock and a later install does
// not disturb an attempt already under way.
FixtureAttemptHook fixture_attempt_hook() {
  std::lock_guard lock(hook_slot().mutex);
  return hook_slot().hook;
}

core::Result<CapturedScreenFrame> capture_sealed_monitor_frame(const CaptureContext& context,
                                                               const CaptureMonitor& monitor,
                                                               std::string_view session_id,
                                                               const FixtureAttemptHook& attempt,
                                                               Clock::duration limit) {
  const auto lease = QV_TRY(sealed_case::sealed_ordinary_monitor_lease(session_id, monitor));
  // Held until the function returns, so the shared hold covers the attempts, the guards and the
  // ledger entry.
  const auto hold = sealed_case::share_whole_monitor_capture();
  if (!hold) return core::fail(std::string(visual::kCloseDialog));
  if (sealed_case::recording_ui_sealed_window(session_id, monitor)) {
    return core::fail(std::string(kWindowSourceSealed));
  }

  // The time limit starts here, after the lease and the hold were obtained, and is not renewed for
  // the second attempt.
  const auto deadline = Clock::now() + limit;
  const auto guard = [&] { return verify_fixture_before_deadline(context, lease, session_id, monitor, deadline); };
  for (std::uint64_t number = 1; number <= kMostAttempts; ++number) {
    if (Clock::now() >= deadline) return core::fail(std::string(kSealedCaptureDeadline));
    if (auto passed = guard(); !passed) return refused(std::move(passed.error().message));
    auto answer = attempt(context, FixtureAttemptRequest{lease, session_id, monitor, number, deadline});
    if (auto* failure = std::get_if<std::string>(&answer)) return refused(std::move(*failure));
    // A retry request on attempt 1 leads to attempt 2; on attempt 2 the loop ends and the
    // reference counts as changed. Other failures return at once.
    if (std::holds_alternative<RetryFixtureAttempt>(answer)) continue;
    auto frame = std::get<CapturedScreenFrame>(std::move(answer));
    for (int pass = 0; pass < kGuardsAfterFrame; ++pass) {
      // A guard failure here drops the finished frame; it does not lead to another attempt.
      if (auto passed = guard(); !passed) return refused(std::move(passed.error().message));
    }
    // Noted only after the last guard has passed, so a dropped frame never enters the ledger from
    // here.
    sealed_case::approve_whole_monitor_raster(raster_digest(frame));
    return frame;
  }
  return refused(std::string(kNativeWhitelistReferenceChanged));
}

}  // namespace quorvil::selfcheck
