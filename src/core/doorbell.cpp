#include "core/doorbell.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/parked_handler.h"

namespace quorvil::core {
namespace detail {

using WakeSignature = void(boost::system::error_code, bool);
using Waiter = boost::asio::any_completion_handler<WakeSignature>;

// The waiters of one doorbell or latch. Waiters are completed by posting to their own
// executor, never inline: a ring from an audio thread must not run the waiting task there.
struct WakeState {
  enum class Kind { Doorbell, Latch };

  explicit WakeState(Kind kind) : sticky(kind == Kind::Latch) {}

  const bool sticky;  // a latch stays set; a doorbell's ring is taken by one wake-up
  std::mutex mutex;
  bool pending = false;
  std::uint64_t next_id = 0;
  std::vector<std::pair<std::uint64_t, ParkedHandler<WakeSignature>>> waiters;

  static void complete(Waiter waiter, boost::system::error_code ec, bool value) {
    boost::asio::post(Runtime::global().executor(), [w = std::move(waiter), ec, value]() mutable {
      boost::asio::dispatch(boost::asio::append(std::move(w), ec, value));
    });
  }

  std::optional<Waiter> take(std::uint64_t id) {
    std::lock_guard lock(mutex);
    for (auto it = waiters.begin(); it != waiters.end(); ++it) {
      if (it->first == id) {
        Waiter found = it->second.take();
        waiters.erase(it);
        return found;
      }
    }
    return std::nullopt;
  }

  void wake() {
    std::vector<std::pair<std::uint64_t, ParkedHandler<WakeSignature>>> woken;
    {
      std::lock_guard lock(mutex);
      if (waiters.empty() || sticky) pending = true;
      woken.swap(waiters);
    }
    for (auto& [id, waiter] : woken) complete(waiter.take(), {}, true);
  }

  bool is_pending() {
    std::lock_guard lock(mutex);
    return pending;
  }
};

namespace {

// Suspends until a wake-up (true), the timer (false) or cancellation of the waiting task
// (operation_aborted). The timer lives in the caller's frame; its handler takes the waiter
// under the same lock, so a time-out can never miss it.
auto async_wake(std::shared_ptr<WakeState> state, boost::asio::steady_timer* timer) {
  return boost::asio::async_initiate<const decltype(boost::asio::use_awaitable)&, WakeSignature>(
      [state, timer](auto handler) {
        // The slot is taken from the wrapped handler: wrapping replaces what was assigned
        // to the original's slot.
        Waiter waiter(std::move(handler));
        auto slot = waiter.get_cancellation_slot();
        std::unique_lock lock(state->mutex);
        if (state->pending) {
          if (!state->sticky) state->pending = false;
          lock.unlock();
          WakeState::complete(std::move(waiter), {}, true);
          return;
        }
        auto id = ++state->next_id;
        if (slot.is_connected()) {
          slot.assign([state, id](boost::asio::cancellation_type) {
            if (auto found = state->take(id)) {
              WakeState::complete(std::move(*found), boost::asio::error::operation_aborted, false);
            }
          });
        }
        // Started under the lock: once the waiter is stored a ring may resume the task,
        // which destroys the timer.
        if (timer) {
          // The timer's handler already runs on the waiter's executor: the waiter is resumed
          // right here instead of by another worker woken for it.
          timer->async_wait([state, id](boost::system::error_code ec) {
            if (ec) return;
            if (auto found = state->take(id)) {
              boost::asio::dispatch(boost::asio::append(std::move(*found), boost::system::error_code{}, false));
            }
          });
        }
        state->waiters.emplace_back(id, ParkedHandler<WakeSignature>(std::move(waiter)));
      },
      boost::asio::use_awaitable);
}

Task<bool> wake_within(std::shared_ptr<WakeState> state, std::chrono::steady_clock::duration limit) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  co_return co_await async_wake(std::move(state), &timer);
}

}  // namespace
}  // namespace detail

Doorbell::Doorbell() : m_state(std::make_shared<detail::WakeState>(detail::WakeState::Kind::Doorbell)) {}
Doorbell::~Doorbell() = default;
void Doorbell::ring() { m_state->wake(); }
Task<void> Doorbell::wait() { co_await detail::async_wake(m_state, nullptr); }
Task<bool> Doorbell::wait_for(std::chrono::steady_clock::duration limit) {
  co_return co_await detail::wake_within(m_state, limit);
}

Latch::Latch() : m_state(std::make_shared<detail::WakeState>(detail::WakeState::Kind::Latch)) {}
Latch::~Latch() = default;
void Latch::set() { m_state->wake(); }
bool Latch::is_set() const { return m_state->is_pending(); }
Task<void> Latch::wait() { co_await detail::async_wake(m_state, nullptr); }
Task<bool> Latch::wait_for(std::chrono::steady_clock::duration limit) {
  co_return co_await detail::wake_within(m_state, limit);
}

}  // namespace quorvil::core
