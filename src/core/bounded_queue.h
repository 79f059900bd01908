// A bounded queue between threads and tasks. Senders never wait: a send into a full or
// closed queue fails at once and says which. The capacity counts items, or with a weight
// function the sum of the waiting items' weights (a queue of audio blocks holds a span of
// time, whatever the blocks' lengths). The one receiver takes items without waiting
// or awaits the next one. Several queues may share one doorbell, so that one task can wait
// for whichever of them receives first. A receiver that waits for an item only until a
// deadline can leave it to the queue to move its alarm once the item came.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/alarm.h"
#include "core/doorbell.h"

namespace quorvil::core {

enum class SendError { Full, Closed };

template <class T>
using QueueWeight = std::size_t (*)(const T&);

template <class T>
struct QueueShared {
  QueueShared(std::size_t cap, std::shared_ptr<Doorbell> bell, QueueWeight<T> weigh)
      : capacity(cap), weight(weigh), doorbell(std::move(bell)) {}

  std::size_t weight_of(const T& item) const { return weight ? weight(item) : 1; }

  std::mutex mutex;
  std::deque<T> items;
  std::size_t capacity;
  QueueWeight<T> weight;  // none: every item weighs 1
  std::size_t load = 0;   // the waiting items' weights
  std::size_t senders = 1;
  bool receiver_open = true;
  // Until then the receiver looks at the queue without being woken (see QueueReceiver::looks_by).
  std::optional<std::chrono::steady_clock::time_point> receiver_looks_by;
  std::shared_ptr<Doorbell> doorbell;
  // Moved to `arrival_moves_alarm_to` by the next item (see QueueReceiver::alarm_until_arrival).
  std::weak_ptr<Alarm> arrival_alarm;
  std::chrono::steady_clock::time_point arrival_moves_alarm_to;
};

template <class T>
class QueueSender {
 public:
  QueueSender() = default;
  explicit QueueSender(std::shared_ptr<QueueShared<T>> shared) : m_shared(std::move(shared)) {}
  QueueSender(const QueueSender& other) : m_shared(other.m_shared) {
    if (m_shared) {
      std::lock_guard lock(m_shared->mutex);
      ++m_shared->senders;
    }
  }
  QueueSender(QueueSender&& other) noexcept : m_shared(std::move(other.m_shared)) {}
  QueueSender& operator=(QueueSender other) noexcept {
    std::swap(m_shared, other.m_shared);
    return *this;
  }
  ~QueueSender() { reset(); }

  explicit operator bool() const { return m_shared != nullptr; }

  // The value is consumed either way: a refused value is dropped. Without `wake`, or while the
  // receiver has said it looks by a time still ahead, the receiver is not woken for it and
  // takes it at its next wake-up.
  std::expected<void, SendError> try_send(T value, bool wake = true) {
    if (!m_shared) return std::unexpected(SendError::Closed);
    {
      std::lock_guard lock(m_shared->mutex);
      if (!m_shared->receiver_open) return std::unexpected(SendError::Closed);
      const auto weight = m_shared->weight_of(value);
      if (m_shared->load + weight > m_shared->capacity) return std::unexpected(SendError::Full);
      m_shared->load += weight;
      m_shared->items.push_back(std::move(value));
      if (auto alarm = m_shared->arrival_alarm.lock()) alarm->set(m_shared->arrival_moves_alarm_to);
      m_shared->arrival_alarm.reset();
      if (wake && m_shared->receiver_looks_by) wake = std::chrono::steady_clock::now() >= *m_shared->receiver_looks_by;
    }
    if (wake) m_shared->doorbell->ring();
    return {};
  }

  // Items waiting to be received.
  std::size_t size() const {
    if (!m_shared) return 0;
    std::lock_guard lock(m_shared->mutex);
    return m_shared->items.size();
  }

  // Drops this sender; the last one to go closes the queue for the receiver.
  void reset() {
    if (!m_shared) return;
    bool last = false;
    {
      std::lock_guard lock(m_shared->mutex);
      last = --m_shared->senders == 0;
    }
    if (last) m_shared->doorbell->ring();
    m_shared.reset();
  }

 private:
  std::shared_ptr<QueueShared<T>> m_shared;
};

template <class T>
struct Received {
  std::optional<T> item;
  bool closed = false;  // no item, and none will come: every sender is gone
};

template <class T>
class QueueReceiver {
 public:
  QueueReceiver() = default;
  explicit QueueReceiver(std::shared_ptr<QueueShared<T>> shared) : m_shared(std::move(shared)) {}
  QueueReceiver(QueueReceiver&&) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&& other) noexcept {
    close();
    m_shared = std::move(other.m_shared);
    return *this;
  }
  QueueReceiver(const QueueReceiver&) = delete;
  QueueReceiver& operator=(const QueueReceiver&) = delete;
  ~QueueReceiver() { close(); }

  explicit operator bool() const { return m_shared != nullptr; }

  Received<T> try_receive() {
    Received<T> out;
    if (!m_shared) {
      out.closed = true;
      return out;
    }
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->items.empty()) {
      m_shared->load -= m_shared->weight_of(m_shared->items.front());
      out.item.emplace(std::move(m_shared->items.front()));
      m_shared->items.pop_front();
    } else {
      out.closed = m_shared->senders == 0;
    }
    return out;
  }

  // The next item, or nullopt once the queue is closed and empty.
  Task<std::optional<T>> receive() {
    while (true) {
      auto got = try_receive();
      if (got.item || got.closed) co_return std::move(got.item);
      co_await m_shared->doorbell->wait();
    }
  }

  std::size_t size() const {
    if (!m_shared) return 0;
    std::lock_guard lock(m_shared->mutex);
    return m_shared->items.size();
  }
  std::size_t capacity() const { return m_shared ? m_shared->capacity : 0; }

  // The receiver will look at the queue by `when` whatever arrives: senders do not ring for
  // their items before then. nullopt: they ring as they ask again. Closing still rings.
  void looks_by(std::optional<std::chrono::steady_clock::time_point> when) {
    if (!m_shared) return;
    std::lock_guard lock(m_shared->mutex);
    m_shared->receiver_looks_by = when;
  }
  const std::shared_ptr<Doorbell>& doorbell() const { return m_shared->doorbell; }

  // Sets `alarm` to `due` while no item waits; the next item to arrive moves it to `later`,
  // on the sender's thread, waking nobody: the receiver waits for an item until `due`, and
  // once it came only until `later`. With an item waiting already it is set to `later` at
  // once. Holds until the next call or forget_arrival_alarm().
  void alarm_until_arrival(const std::shared_ptr<Alarm>& alarm, std::chrono::steady_clock::time_point due,
                           std::chrono::steady_clock::time_point later) {
    if (!m_shared) return;
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->items.empty()) {
      alarm->set(later);
      m_shared->arrival_alarm.reset();
      return;
    }
    alarm->set(due);
    m_shared->arrival_alarm = alarm;
    m_shared->arrival_moves_alarm_to = later;
  }
  void forget_arrival_alarm() {
    if (!m_shared) return;
    std::lock_guard lock(m_shared->mutex);
    m_shared->arrival_alarm.reset();
  }

  // Refuses further sends and drops what is waiting.
  void close() {
    if (!m_shared) return;
    std::lock_guard lock(m_shared->mutex);
    m_shared->receiver_open = false;
    m_shared->items.clear();
    m_shared->load = 0;
  }

 private:
  std::shared_ptr<QueueShared<T>> m_shared;
};

template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_bounded_queue(std::size_t capacity,
                                                              std::shared_ptr<Doorbell> doorbell = nullptr,
                                                              QueueWeight<T> weight = nullptr) {
  if (!doorbell) doorbell = std::make_shared<Doorbell>();
  auto shared = std::make_shared<QueueShared<T>>(capacity, std::move(doorbell), weight);
  return {QueueSender<T>(shared), QueueReceiver<T>(shared)};
}

}  // namespace quorvil::core
