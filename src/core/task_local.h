// Values that belong to one asynchronous task rather than to a thread. The executor that
// resumes the task carries them and makes them current on whichever worker thread runs a step
// of it, so code deep inside the task finds them without their being passed along; between
// steps nothing of them is current on the thread. Tasks started with Runtime::spawn (or on
// the plain run-time executor) do not inherit them.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "core/task_values.h"

namespace quorvil::core {

namespace task_local_detail {

// An executor that runs every function of a task with the task's values current.
class Executor {
 public:
  Executor(boost::asio::any_io_executor inner, std::shared_ptr<const Values> values)
      : m_inner(std::move(inner)), m_values(std::move(values)) {}

  const boost::asio::any_io_executor& inner() const { return m_inner; }

  template <class F>
  void execute(F f) const {
    m_inner.execute([values = m_values, f = std::move(f)]() mutable {
      Install install(values.get());
      std::move(f)();
    });
  }

  template <class P>
    requires boost::asio::can_query<const boost::asio::any_io_executor&, const P&>::value
  decltype(auto) query(const P& property) const {
    return boost::asio::query(m_inner, property);
  }

  template <class P>
    requires boost::asio::can_require<const boost::asio::any_io_executor&, const P&>::value
  Executor require(const P& property) const {
    return Executor(boost::asio::require(m_inner, property), m_values);
  }

  template <class P>
    requires boost::asio::can_prefer<const boost::asio::any_io_executor&, const P&>::value
  Executor prefer(const P& property) const {
    return Executor(boost::asio::prefer(m_inner, property), m_values);
  }

  friend bool operator==(const Executor& a, const Executor& b) noexcept {
    return a.m_inner == b.m_inner && a.m_values == b.m_values;
  }
  friend bool operator!=(const Executor& a, const Executor& b) noexcept { return !(a == b); }

 private:
  boost::asio::any_io_executor m_inner;
  std::shared_ptr<const Values> m_values;
};

// Runs `task` as a task of its own whose executor carries `values`, and awaits it. The end of
// that task may resume this one inline, inside its last step: this task's values are put
// back first thing.
template <class R>
Task<R> run_with_values(std::shared_ptr<const Values> values, Task<R> task) {
  const Values* own = current_values();
  boost::asio::any_io_executor base = co_await boost::asio::this_coro::executor;
  if (const auto* wrapped = base.target<Executor>()) base = wrapped->inner();
  const Executor executor(std::move(base), std::move(values));
  auto run = boost::asio::co_spawn(executor, std::move(task), boost::asio::use_awaitable);
  try {
    if constexpr (std::is_void_v<R>) {
      co_await std::move(run);
      set_current_values(own);
    } else {
      R result = co_await std::move(run);
      set_current_values(own);
      co_return result;
    }
  } catch (...) {
    set_current_values(own);
    throw;
  }
}

}  // namespace task_local_detail

// One kind of task-local value, held by shared pointer. Declare one object per kind (its
// address is the key).
template <class T>
class TaskLocal {
 public:
  TaskLocal() = default;
  TaskLocal(const TaskLocal&) = delete;
  TaskLocal& operator=(const TaskLocal&) = delete;

  // The value of the running task, or null.
  std::shared_ptr<T> get() const {
    void* found = task_local_detail::find_value(this);
    if (!found) return nullptr;
    return *static_cast<std::shared_ptr<T>*>(found);
  }

  // Runs `task` with `value` current around every step of it; other values of the task stay.
  template <class R>
  Task<R> run_with(std::shared_ptr<T> value, Task<R> task) const {
    auto values = task_local_detail::with_value(this, std::make_shared<std::shared_ptr<T>>(std::move(value)));
    return task_local_detail::run_with_values(std::move(values), std::move(task));
  }
};

}  // namespace quorvil::core
