// Locks for tasks: a fair reader-writer lock and a mutual-exclusion lock that are awaited,
// never spun on. Waiters are served in arrival order; a reader that arrives while a writer
// waits queues behind it, so writers are not starved. Guards release on destruction and may
// be moved across threads.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/parked_handler.h"
#include "core/runtime.h"

namespace quorvil::core {

class AsyncRwLock {
 public:
  class ReadGuard {
   public:
    // Holds nothing (a task's result must be default-constructible).
    ReadGuard() noexcept : m_lock(nullptr) {}
    ReadGuard(ReadGuard&& other) noexcept : m_lock(std::exchange(other.m_lock, nullptr)) {}
    ReadGuard& operator=(ReadGuard&& other) noexcept;
    ~ReadGuard() { unlock(); }
    void unlock();
    // A second hold of the read side, granted at once while this one holds (a waiting writer
    // waits for it as for this one); empty when this guard holds nothing.
    ReadGuard share() const;

   private:
    friend class AsyncRwLock;
    explicit ReadGuard(AsyncRwLock* lock) : m_lock(lock) {}
    AsyncRwLock* m_lock;
  };

  class WriteGuard {
   public:
    WriteGuard(WriteGuard&& other) noexcept : m_lock(std::exchange(other.m_lock, nullptr)) {}
    WriteGuard& operator=(WriteGuard&& other) noexcept;
    ~WriteGuard() { unlock(); }
    void unlock();

   private:
    friend class AsyncRwLock;
    explicit WriteGuard(AsyncRwLock* lock) : m_lock(lock) {}
    AsyncRwLock* m_lock;
  };

  AsyncRwLock() = default;
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  Task<ReadGuard> read();
  Task<WriteGuard> write();
  // The write side within `limit`, or nothing: a waiter that runs out of time leaves the queue
  // and the readers queued behind it are admitted. While it waits it holds back new readers as
  // any waiting writer does. The lock must outlive the wait (its timer may still fire after).
  Task<std::optional<WriteGuard>> write_within(std::chrono::steady_clock::duration limit);
  // The read side within `limit`, or nothing, on the same terms.
  Task<std::optional<ReadGuard>> read_within(std::chrono::steady_clock::duration limit);
  // Granted only when nobody holds a conflicting side and nobody waits.
  std::optional<ReadGuard> try_read();
  std::optional<WriteGuard> try_write();
  // How many tasks wait for the lock now.
  std::size_t waiter_count();
  // Turns a write hold into a read hold without letting a waiting writer in between; readers
  // queued at the front are admitted beside it.
  ReadGuard downgrade(WriteGuard guard);

 private:
  using Handler = boost::asio::any_completion_handler<void()>;
  struct Waiter {
    bool writer;
    boost::asio::any_io_executor executor;
    ParkedHandler<void()> handler;
    std::uint64_t ticket = 0;  // non-zero for a wait with a limit
  };

  enum class Side { Read, Write };

  void enqueue(Side side, boost::asio::any_io_executor executor, Handler handler, std::uint64_t ticket = 0);
  // Queues for `side` with a limit; false when the limit ran out first (then nothing is held).
  Task<bool> wait_within(Side side, std::chrono::steady_clock::duration limit);
  // Takes the waiter of `ticket` out of the queue when it still waits: it is resumed with
  // `gave_up` set, and whoever may run now is let in.
  void abandon(std::uint64_t ticket, const std::shared_ptr<std::atomic<bool>>& gave_up);
  void release(Side side);
  // Moves the waiters that may run now into `granted`; called with m_mutex held.
  void grant_waiters(std::vector<Waiter>& granted);

  std::mutex m_mutex;
  std::size_t m_readers = 0;
  bool m_writer = false;
  std::uint64_t m_last_ticket = 0;
  std::deque<Waiter> m_waiters;
};

class AsyncMutex {
 public:
  using Guard = AsyncRwLock::WriteGuard;
  Task<Guard> lock() { return m_lock.write(); }
  std::optional<Guard> try_lock() { return m_lock.try_write(); }
  // How many tasks wait for the lock now.
  std::size_t waiter_count() { return m_lock.waiter_count(); }

 private:
  AsyncRwLock m_lock;
};

}  // namespace quorvil::core
