// Whole-monitor captures under stream control: each is owned by a small actor task for its
// whole life, which reports how far it got through shared flags and delivers its one outcome
// through a one-shot reply. The process's registry knows every live actor (four at most): the
// whole-monitor run closes it, cancels the running actors and waits until all of them ended.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "core/doorbell.h"
#include "core/error.h"
#include "core/poisonable_mutex.h"
#include "core/runtime.h"
#include "selfcheck/whole_monitor/oneshot_capture.h"

namespace quorvil::selfcheck {

struct ControlFlags {
  // Set together with `cancel_requested`; wakes every waiter.
  core::Latch cancel;
  std::atomic<bool> cancel_requested{false};
  std::atomic<bool> request_completed{false};
  std::atomic<bool> stop_acknowledged{false};
  std::atomic<bool> ended{false};

  void request_cancel();
};

class StreamControlRegistry {
 public:
  static constexpr std::size_t kMostControls = 4;
  // The process's one registry, made at first use and never dropped.
  static StreamControlRegistry& process();

  // Drops the ended entries first. Code: "whole_monitor_control_ownership_unavailable" once
  // closed, after a stop left unconfirmed, or with four live entries.
  core::Result<std::shared_ptr<ControlFlags>> register_control();
  // The drain's first half: no registration from now on, every entry asked to cancel. The
  // entries are answered for the drain to wait until each has ended.
  std::vector<std::shared_ptr<ControlFlags>> close_and_cancel();
  void mark_stop_unconfirmed() { m_stop_unconfirmed.store(true, std::memory_order_release); }
  bool stop_unconfirmed() const { return m_stop_unconfirmed.load(std::memory_order_acquire); }

 private:
  core::PoisonableMutex m_lock;
  std::vector<std::shared_ptr<ControlFlags>> m_controls;
  bool m_closed = false;
  std::atomic<bool> m_stop_unconfirmed{false};
};

struct ControlledShot {
  core::Result<WhitelistFrame> outcome;
  // `requestCompleted` as read after the wait.
  bool request_completed = false;
};

// One whitelisted screenshot by an actor of `registry`, waited for until `deadline`; the actor
// is asked to cancel once the wait ends, however it ends. Codes besides the one-shot's:
// "whole_monitor_control_ownership_unavailable", "..._deadline", "..._actor_failed",
// "..._cancelled", "..._frame_timeout", "..._stop_unconfirmed".
core::Task<ControlledShot> run_controlled_oneshot(std::shared_ptr<CaptureRequestSlot> slot,
                                                  std::chrono::steady_clock::time_point deadline,
                                                  StreamControlRegistry& registry = StreamControlRegistry::process());

}  // namespace quorvil::selfcheck
