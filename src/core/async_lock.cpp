/*
 * Hands the read and write sides of the lock to coroutines. A request tries to take its side at
 * once and otherwise parks a handler in m_waiters; a release, a downgrade or a time limit that
 * runs out then passes the queue through grant_waiters. m_mutex guards the counts and the queue
 * and is held just for the bookkeeping: waiters are resumed by a post to their own executor after
 * it is dropped. A coroutine resumed with a grant does not compete again, it wraps the hold
 * already counted for it in a guard.
 */
#include "core/async_lock.h"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <algorithm>
#include <vector>

namespace quorvil::core {

AsyncRwLock::ReadGuard& AsyncRwLock::ReadGuard::operator=(ReadGuard&& other) noexcept {
  // Without this test, assigning a guard to itself would give up its hold.
  if (this != &other) {
    unlock();
    m_lock = std::exchange(other.m_lock, nullptr);
  }
  return *this;
}

void AsyncRwLock::ReadGuard::unlock() {
  // Emptying m_lock first makes a second unlock, or the destructor after an explicit one, do
  // nothing.
  if (auto* lock = std::exchange(m_lock, nullptr)) lock->release(Side::Read);
}

AsyncRwLock::ReadGuard AsyncRwLock::ReadGuard::share() const {
  if (!m_lock) return ReadGuard();
  std::lock_guard lock(m_lock->m_mutex);
  // Neither m_writer nor the queue is checked: this guard's own read hold already keeps a writer
  // out, so one more reader cannot conflict.
  ++m_lock->m_readers;
  return ReadGuard(m_lock);
}

AsyncRwLock::WriteGuard& AsyncRwLock::WriteGuard::operator=(WriteGuard&& other) noexcept {
  if (this != &other) {
    unlock();
    m_lock = std::exchange(other.m_lock, nullptr);
  }
  return *this;
}

void AsyncRwLock::WriteGuard::unlock() {
  if (auto* lock = std::exchange(m_lock, nullptr)) lock->release(Side::Write);
}

std::optional<AsyncRwLock::ReadGuard> AsyncRwLock::try_read() {
  std::lock_guard lock(m_mutex);
  if (m_writer || !m_waiters.empty()) return std::nullopt;
  ++m_readers;
  return ReadGuard(this);
}

std::optional<AsyncRwLock::WriteGuard> AsyncRwLock::try_write() {
  std::lock_guard lock(m_mutex);
  if (m_writer || m_readers > 0 || !m_waiters.empty()) return std::nullopt;
  m_writer = true;
  return WriteGuard(this);
}

std::size_t AsyncRwLock::waiter_count() {
  std::lock_guard lock(m_mutex);
  return m_waiters.size();
}

Task<AsyncRwLock::ReadGuard> AsyncRwLock::read() {
  if (auto guard = try_read()) co_return std::move(*guard);
  // The side is counted as held before the waiter is resumed, on its own executor.
  auto executor = co_await boost::asio::this_coro::executor;
  // Named, not written inside the co_await: GCC 12 would copy the captured executor bytewise,
  // and a strand's executor then loses a reference (see Runtime::run_blocking).
  auto wait = [this, executor](auto handler) { enqueue(Side::Read, executor, Handler(std::move(handler))); };
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(std::move(wait),
                                                                                      boost::asio::use_awaitable);
  co_return ReadGuard(this);
}

Task<AsyncRwLock::WriteGuard> AsyncRwLock::write() {
  if (auto guard = try_write()) co_return std::move(*guard);
  auto executor = co_await boost::asio::this_coro::executor;
  auto wait = [this, executor](auto handler) { enqueue(Side::Write, executor, Handler(std::move(handler))); };
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(std::move(wait),
                                                                                      boost::asio::use_awaitable);
  co_return WriteGuard(this);
}

Task<bool> AsyncRwLock::wait_within(Side side, std::chrono::steady_clock::duration limit) {
  auto executor = co_await boost::asio::this_coro::executor;
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(m_mutex);
    // Counting up first makes the first ticket 1, which leaves 0 to the waits without a limit.
    ticket = ++m_last_ticket;
  }
  // Shared because the timer's handler may still run after this coroutine has finished.
  auto gave_up = std::make_shared<std::atomic<bool>>(false);
  auto timer = std::make_shared<boost::asio::steady_timer>(executor, limit);
  // The timer starts once the waiter is queued, so that it cannot run out before; the waiter
  // resumes on its own executor only after this initiation.
  auto wait = [this, side, executor, ticket, timer, gave_up](auto handler) {
    enqueue(side, executor, Handler(std::move(handler)), ticket);
    timer->async_wait([this, ticket, gave_up](const boost::system::error_code& error) {
      if (!error) abandon(ticket, gave_up);
    });
  };
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(std::move(wait),
                                                                                      boost::asio::use_awaitable);
  // A timer handler already on its way can no longer be cancelled; abandon then finds no waiter
  // with its ticket and leaves gave_up false.
  timer->cancel();
  // True means the side is already counted as held, so the caller must wrap it in a guard or it
  // would stay held.
  co_return !gave_up->load(std::memory_order_acquire);
}

Task<std::optional<AsyncRwLock::WriteGuard>> AsyncRwLock::write_within(std::chrono::steady_clock::duration limit) {
  if (auto guard = try_write()) co_return std::move(*guard);
  const bool granted = co_await wait_within(Side::Write, limit);
  if (!granted) co_return std::nullopt;
  co_return WriteGuard(this);
}

Task<std::optional<AsyncRwLock::ReadGuard>> AsyncRwLock::read_within(std::chrono::steady_clock::duration limit) {
  if (auto guard = try_read()) co_return std::move(*guard);
  const bool granted = co_await wait_within(Side::Read, limit);
  if (!granted) co_return std::nullopt;
  co_return ReadGuard(this);
}

namespace {

void resume(boost::asio::any_io_executor executor, boost::asio::any_completion_handler<void()> handler) {
  // Posted, so that the waiter does not run inside its waker's call stack, for instance in the
  // destructor of the guard that released the lock.
  boost::asio::post(executor, [h = std::move(handler)]() mutable { std::move(h)(); });
}

}  // namespace

// Tests and parks under one hold of m_mutex. A release between the failed try and this point finds
// no waiter to wake, so parking without a second test could leave this one waiting for good.
void AsyncRwLock::enqueue(Side side, boost::asio::any_io_executor executor, Handler handler, std::uint64_t ticket) {
  const bool writer = side == Side::Write;
  std::unique_lock lock(m_mutex);
  // The state may have changed since the failed try.
  bool free_now = m_waiters.empty() && !m_writer && (!writer || m_readers == 0);
  if (free_now) {
    if (writer) {
      m_writer = true;
    } else {
      ++m_readers;
    }
    lock.unlock();
    resume(std::move(executor), std::move(handler));
    return;
  }
  m_waiters.push_back(Waiter{writer, std::move(executor), ParkedHandler<void()>(std::move(handler)), ticket});
}

void AsyncRwLock::abandon(std::uint64_t ticket, const std::shared_ptr<std::atomic<bool>>& gave_up) {
  std::vector<Waiter> granted;
  {
    std::lock_guard lock(m_mutex);
    auto it = std::ranges::find(m_waiters, ticket, &Waiter::ticket);
    if (it == m_waiters.end()) return;  // granted meanwhile
    // Joins the list although no side is counted for it: it has to be resumed too, and learns from
    // gave_up that it holds nothing.
    granted.push_back(std::move(*it));
    m_waiters.erase(it);
    gave_up->store(true, std::memory_order_release);
    // A writer that leaves may unblock those behind it. With one reader active and a queue of
    // writer, reader, reader, dropping the writer lets both readers in and m_readers goes from 1
    // to 3.
    grant_waiters(granted);
  }
  for (auto& waiter : granted) resume(std::move(waiter.executor), waiter.handler.take());
}

void AsyncRwLock::release(Side side) {
  const bool writer = side == Side::Write;
  std::vector<Waiter> granted;
  {
    std::lock_guard lock(m_mutex);
    if (writer) {
      m_writer = false;
    } else {
      --m_readers;
    }
    grant_waiters(granted);
  }
  for (auto& waiter : granted) resume(std::move(waiter.executor), waiter.handler.take());
}

// Admits either one writer or the run of readers at the front, counting each as a holder. With the
// lock free and a queue of reader, reader, writer, reader, the first two enter and m_readers
// becomes 2; the writer enters once both have released, and the last reader after the writer.
void AsyncRwLock::grant_waiters(std::vector<Waiter>& granted) {
  if (m_writer || m_waiters.empty()) return;
  if (m_waiters.front().writer) {
    if (m_readers == 0) {
      m_writer = true;
      granted.push_back(std::move(m_waiters.front()));
      m_waiters.pop_front();
    }
    return;
  }
  while (!m_waiters.empty() && !m_waiters.front().writer) {
    ++m_readers;
    granted.push_back(std::move(m_waiters.front()));
    m_waiters.pop_front();
  }
}

AsyncRwLock::ReadGuard AsyncRwLock::downgrade(WriteGuard guard) {
  // The parameter is destroyed when the call ends; emptied here, it does not release the write
  // side a second time.
  guard.m_lock = nullptr;
  std::vector<Waiter> granted;
  {
    std::lock_guard lock(m_mutex);
    m_writer = false;
    // Counted before the grant, so that a writer at the front sees a reader and stays queued.
    ++m_readers;
    grant_waiters(granted);
  }
  for (auto& waiter : granted) resume(std::move(waiter.executor), waiter.handler.take());
  return ReadGuard(this);
}

}  // namespace quorvil::core
