// Tasks that can be awaited with a time limit and aborted: a spawned task runs on a strand
// of the run time, and abort() cancels the operation it is suspended in, which ends it.
#pragma once

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "core/doorbell.h"
#include "core/runtime.h"
#include "core/task_local.h"

namespace quorvil::core {

enum class TaskEnd {
  Completed,  // returned normally
  Aborted,    // ended by abort()
  Failed,     // an exception escaped it
};

namespace detail {

using TaskStrand = boost::asio::strand<boost::asio::io_context::executor_type>;

struct TaskControl {
  explicit TaskControl(TaskStrand s) : strand(std::move(s)) {}
  TaskStrand strand;
  boost::asio::cancellation_signal signal;
  std::atomic<bool> abort_requested{false};
  Latch finished;
  std::mutex mutex;
  TaskEnd end = TaskEnd::Completed;
  std::string failure;
};

// The end of a task from the exception that left it, if any.
void record_task_end(TaskControl& control, std::exception_ptr error);

[[noreturn]] void throw_aborted();

// An abort that arrives before the task's cancellation wiring exists would be lost; the
// flag, checked once the task runs, catches it.
template <class T>
Task<T> run_abortable(Task<T> task, std::shared_ptr<TaskControl> control) {
  if (control->abort_requested.load()) throw_aborted();
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
  } else {
    co_return co_await std::move(task);
  }
}

template <class T>
struct TaskState : TaskControl {
  using TaskControl::TaskControl;
  std::optional<T> value;
};

template <>
struct TaskState<void> : TaskControl {
  using TaskControl::TaskControl;
};

}  // namespace detail

// Aborts a task without owning it (handed to whoever must be able to stop it).
class AbortHandle {
 public:
  AbortHandle() = default;
  explicit AbortHandle(std::shared_ptr<detail::TaskControl> control) : m_control(std::move(control)) {}
  void abort() const {
    if (!m_control) return;
    m_control->abort_requested.store(true);
    boost::asio::post(m_control->strand, [c = m_control] {
      if (!c->finished.is_set()) c->signal.emit(boost::asio::cancellation_type::terminal);
    });
  }
  // As abort(), but a task that has not started yet still starts (its start is on the strand
  // before this abort): it ends at the first operation it waits in, and the steps it takes
  // before that are not lost.
  void abort_at_next_wait() const {
    if (!m_control) return;
    boost::asio::post(m_control->strand, [c = m_control] {
      if (c->finished.is_set()) return;
      c->abort_requested.store(true);
      c->signal.emit(boost::asio::cancellation_type::terminal);
    });
  }
  explicit operator bool() const { return m_control != nullptr; }

 private:
  std::shared_ptr<detail::TaskControl> m_control;
};

template <class T = void>
class JoinHandle {
 public:
  JoinHandle() = default;

  // `kept` goes once the task's end is recorded (or with the run time, when it never ends): one
  // who waits for it to go finds the handle finished.
  static JoinHandle spawn(Task<T> task, std::shared_ptr<void> kept = nullptr) {
    auto& runtime = Runtime::global();
    auto state = std::make_shared<detail::TaskState<T>>(boost::asio::make_strand(runtime.executor()));
    auto on_end = [state, kept = std::move(kept)](std::exception_ptr error, auto&&... value) mutable {
      if constexpr (!std::is_void_v<T>) {
        if (!error) state->value.emplace(std::forward<decltype(value)>(value)...);
      }
      detail::record_task_end(*state, error);
      kept.reset();
    };
    const task_local_detail::Install none(nullptr);  // the task inherits no task-local values
    boost::asio::co_spawn(state->strand, detail::run_abortable<T>(std::move(task), state),
                          boost::asio::bind_cancellation_slot(state->signal.slot(), std::move(on_end)));
    JoinHandle handle;
    handle.m_state = std::move(state);
    return handle;
  }

  explicit operator bool() const { return m_state != nullptr; }
  bool is_finished() const { return m_state && m_state->finished.is_set(); }
  void abort() const { abort_handle().abort(); }
  AbortHandle abort_handle() const { return AbortHandle(m_state); }

  // Waits for the end; false when `limit` passed first.
  Task<bool> wait_for(std::chrono::steady_clock::duration limit) const {
    co_return co_await m_state->finished.wait_for(limit);
  }
  Task<void> wait() const { co_await m_state->finished.wait(); }

  // Valid once finished.
  TaskEnd end() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->end;
  }
  std::string failure() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->failure;
  }
  // The value of a task that completed; nullopt otherwise.
  template <class U = T>
    requires(!std::is_void_v<U>)
  std::optional<U> take_value() const {
    std::lock_guard lock(m_state->mutex);
    return std::exchange(m_state->value, std::nullopt);
  }

 private:
  std::shared_ptr<detail::TaskState<T>> m_state;
};

}  // namespace quorvil::core
