// A broadcast channel over a fixed ring: every receiver sees every value published after it
// subscribed, in order. Publishing never waits for receivers; a receiver that falls more than
// the ring's capacity behind loses the oldest values and is told how many it missed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "core/doorbell.h"

namespace quorvil::core {

template <class T>
class BroadcastSender;

namespace detail {

struct BroadcastCursor {
  std::uint64_t next = 0;
  Doorbell bell;
};

template <class T>
struct BroadcastShared {
  explicit BroadcastShared(std::size_t capacity) : ring(capacity) {}
  std::mutex mutex;
  std::vector<std::optional<T>> ring;  // allocated once
  std::uint64_t tail = 0;              // position of the next value
  bool closed = false;
  std::vector<std::weak_ptr<BroadcastCursor>> cursors;
};

}  // namespace detail

struct BroadcastLagged {
  std::uint64_t skipped = 0;
};
struct BroadcastClosed {};
struct BroadcastEmpty {};

template <class T>
class BroadcastReceiver {
 public:
  using Received = std::variant<T, BroadcastLagged, BroadcastClosed>;

  // A value, a report of skipped values (the next call gives the oldest value still held),
  // or the end once the channel is closed and drained; BroadcastEmpty when nothing waits.
  std::variant<T, BroadcastLagged, BroadcastClosed, BroadcastEmpty> try_recv() {
    std::lock_guard lock(m_shared->mutex);
    const std::uint64_t capacity = m_shared->ring.size();
    if (m_shared->tail - m_cursor->next > capacity) {
      std::uint64_t oldest = m_shared->tail - capacity;
      BroadcastLagged lagged{oldest - m_cursor->next};
      m_cursor->next = oldest;
      return lagged;
    }
    if (m_cursor->next < m_shared->tail) {
      return *m_shared->ring[m_cursor->next++ % capacity];
    }
    if (m_shared->closed) return BroadcastClosed{};
    return BroadcastEmpty{};
  }

  // Waits for the next value, lag report or the end.
  Task<Received> recv() {
    for (;;) {
      auto taken = try_recv();
      if (auto* value = std::get_if<T>(&taken)) co_return Received(std::move(*value));
      if (auto* lagged = std::get_if<BroadcastLagged>(&taken)) co_return Received(*lagged);
      if (std::holds_alternative<BroadcastClosed>(taken)) co_return Received(BroadcastClosed{});
      co_await m_cursor->bell.wait();
    }
  }

 private:
  friend class BroadcastSender<T>;
  BroadcastReceiver(std::shared_ptr<detail::BroadcastShared<T>> shared, std::shared_ptr<detail::BroadcastCursor> cursor)
      : m_shared(std::move(shared)), m_cursor(std::move(cursor)) {}

  std::shared_ptr<detail::BroadcastShared<T>> m_shared;
  std::shared_ptr<detail::BroadcastCursor> m_cursor;
};

template <class T>
class BroadcastSender {
 public:
  explicit BroadcastSender(std::size_t capacity)
      : m_shared(std::make_shared<detail::BroadcastShared<T>>(capacity == 0 ? 1 : capacity)) {}

  // A receiver that starts at the channel's current end.
  BroadcastReceiver<T> subscribe() {
    auto cursor = std::make_shared<detail::BroadcastCursor>();
    std::lock_guard lock(m_shared->mutex);
    cursor->next = m_shared->tail;
    m_shared->cursors.push_back(cursor);
    return BroadcastReceiver<T>(m_shared, cursor);
  }

  // Drops the value when nobody listens; never waits for a receiver.
  void send(T value) {
    std::vector<std::shared_ptr<detail::BroadcastCursor>> listeners;
    {
      std::lock_guard lock(m_shared->mutex);
      listeners = live_cursors();
      if (listeners.empty() || m_shared->closed) return;
      m_shared->ring[m_shared->tail % m_shared->ring.size()] = std::move(value);
      ++m_shared->tail;
    }
    for (auto& cursor : listeners) cursor->bell.ring();
  }

  // Receivers drain what is left and then see the end.
  void close() {
    std::vector<std::shared_ptr<detail::BroadcastCursor>> listeners;
    {
      std::lock_guard lock(m_shared->mutex);
      m_shared->closed = true;
      listeners = live_cursors();
    }
    for (auto& cursor : listeners) cursor->bell.ring();
  }

 private:
  std::vector<std::shared_ptr<detail::BroadcastCursor>> live_cursors() {
    std::vector<std::shared_ptr<detail::BroadcastCursor>> live;
    auto& cursors = m_shared->cursors;
    for (auto it = cursors.begin(); it != cursors.end();) {
      if (auto cursor = it->lock()) {
        live.push_back(std::move(cursor));
        ++it;
      } else {
        it = cursors.erase(it);
      }
    }
    return live;
  }

  std::shared_ptr<detail::BroadcastShared<T>> m_shared;
};

}  // namespace quorvil::core
