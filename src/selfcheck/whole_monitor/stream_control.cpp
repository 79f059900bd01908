/*
 * Runs a screenshot in a task of its own, so that the caller can give up on time while the actor
 * still goes through its stop. The caller registers flags, spawns the actor and waits for a
 * one-shot signal until its deadline. Flags carry the cancel request one way and the progress
 * reports the other; the outcome travels through a mutex-guarded reply, stored before the signal
 * is sent.
 */
#include "selfcheck/whole_monitor/stream_control.h"

#include <mutex>
#include <optional>

#include "core/one_shot.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {
namespace {

using Clock = std::chrono::steady_clock;

// Where the actor leaves its outcome before it fires the reply.
struct Reply {
  std::mutex mutex;
  std::optional<core::Result<WhitelistFrame>> outcome;
};

// Keeps two seconds for the stop and the reply: a deadline at 12 s makes a picture due by 10 s. A
// time point too close to the clock's minimum is returned as it is, since the subtraction would
// overflow.
Clock::time_point frame_deadline(Clock::time_point deadline) {
  constexpr auto kFrameMargin = std::chrono::seconds(2);
  if (deadline.time_since_epoch() < Clock::duration::min() + kFrameMargin) return deadline;
  return deadline - kFrameMargin;
}

// The actor: start, frame wait, stop, end, reply, in that order on every path.
core::Task<void> run_stream_control(Clock::time_point deadline, StreamControlRegistry& registry,
                                    std::shared_ptr<ControlFlags> flags, std::shared_ptr<CaptureRequestSlot> slot,
                                    std::shared_ptr<Reply> reply, core::OneShotSender sender) {
  // The start is awaited to its end; a cancel request is looked at only afterwards.
  auto started = co_await capture_whitelisted_frame(*slot);
  flags->request_completed.store(started.has_value(), std::memory_order_release);
  // This default stands when the start succeeded but a cancel request came before the picture was
  // taken.
  core::Result<WhitelistFrame> outcome = check_failure("whole_monitor_control_cancelled");
  if (!started) {
    outcome = std::unexpected(started.error());
  } else if (!flags->cancel_requested.load(std::memory_order_acquire)) {
    // The picture is kept by the time the start ends: the wait for it looks once, a
    // cancellation first, then the frame deadline.
    if (Clock::now() >= frame_deadline(deadline)) {
      outcome = check_failure("whole_monitor_control_frame_timeout");
    } else {
      outcome = take_whitelisted_frame(*slot);
    }
  }
  // The stop is also asked for after a failed start or a cancellation. If it is unconfirmed, that
  // replaces whatever outcome was there; otherwise a cancel request replaces it, even a picture
  // already taken.
  const auto stopped = stop_oneshot_capture();
  flags->stop_acknowledged.store(stopped.has_value(), std::memory_order_release);
  if (!stopped) {
    outcome = check_failure("whole_monitor_control_stop_unconfirmed");
  } else if (flags->cancel_requested.load(std::memory_order_acquire)) {
    outcome = check_failure("whole_monitor_control_cancelled");
  }
  // Marked before the entry ends: a registration that sweeps out this ended entry then also sees
  // the mark and refuses.
  if (!stopped) registry.mark_stop_unconfirmed();
  // Must precede the reply, because the caller accepts a picture only when it finds this flag set.
  flags->ended.store(true, std::memory_order_release);
  flags.reset();
  slot.reset();
  {
    std::lock_guard lock(reply->mutex);
    reply->outcome = std::move(outcome);
  }
  sender.send();
}

// Asks the actor to cancel when the caller's wait ends, also when the wait is dropped unfinished.
struct CancelOnExit {
  std::shared_ptr<ControlFlags> flags;
  ~CancelOnExit() { flags->request_cancel(); }
};

}  // namespace

// The flag is stored before the latch is set, so a waiter woken by the latch already reads the
// request as true.
void ControlFlags::request_cancel() {
  cancel_requested.store(true, std::memory_order_release);
  cancel.set();
}

// Never deleted, because actors hold a plain reference to it and may still run while the process
// exits.
StreamControlRegistry& StreamControlRegistry::process() {
  static auto* registry = new StreamControlRegistry();
  return *registry;
}

// Sweeping first frees places: with four entries of which one has ended, three remain and the new
// one becomes the fourth.
core::Result<std::shared_ptr<ControlFlags>> StreamControlRegistry::register_control() {
  core::PoisonableMutex::Guard guard(m_lock);
  std::erase_if(m_controls, [](const auto& flags) { return flags->ended.load(std::memory_order_acquire); });
  if (m_closed || m_stop_unconfirmed.load(std::memory_order_acquire) || m_controls.size() >= kMostControls) {
    return check_failure("whole_monitor_control_ownership_unavailable");
  }
  return m_controls.emplace_back(std::make_shared<ControlFlags>());
}

// Closing and cancelling share one lock with registration, so an actor either registered earlier
// and is cancelled here, or comes later and is refused.
std::vector<std::shared_ptr<ControlFlags>> StreamControlRegistry::close_and_cancel() {
  core::PoisonableMutex::Guard guard(m_lock);
  m_closed = true;
  for (const auto& flags : m_controls) flags->request_cancel();
  return m_controls;
}

core::Task<ControlledShot> run_controlled_oneshot(std::shared_ptr<CaptureRequestSlot> slot,
                                                  std::chrono::steady_clock::time_point deadline,
                                                  StreamControlRegistry& registry) {
  auto flags = registry.register_control();
  if (!flags) co_return ControlledShot{std::unexpected(flags.error())};
  auto reply = std::make_shared<Reply>();
  auto channel = core::one_shot();
  const auto receiver = std::move(channel.second);
  core::Runtime::global().spawn(
      run_stream_control(deadline, registry, *flags, std::move(slot), reply, std::move(channel.first)));
  bool answered = false;
  {
    const CancelOnExit cancel{*flags};
    // A deadline already past becomes a wait of zero instead of a negative one.
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    answered = co_await receiver.wait_for(left);
  }
  // The deadline code is the default: it also stays when a picture arrives but the deadline has
  // passed by the time it is checked below. An actor's own error is handed on regardless of the
  // time.
  ControlledShot shot{check_failure("whole_monitor_control_deadline"),
                      (*flags)->request_completed.load(std::memory_order_acquire)};
  if (!answered) co_return shot;
  std::optional<core::Result<WhitelistFrame>> outcome;
  {
    std::lock_guard lock(reply->mutex);
    outcome = std::move(reply->outcome);
  }
  if (!outcome) {
    shot.outcome = check_failure("whole_monitor_control_actor_failed");
  } else if (!*outcome) {
    shot.outcome = std::move(*outcome);
  } else if ((*flags)->stop_acknowledged.load(std::memory_order_acquire) &&
             (*flags)->ended.load(std::memory_order_acquire) && Clock::now() < deadline) {
    shot.outcome = std::move(*outcome);
  }
  co_return shot;
}

}  // namespace quorvil::selfcheck
