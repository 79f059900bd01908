// The asynchronous run time: worker threads running coroutine tasks, timers, channels, a
// pool for blocking work, and a way for synchronous code to wait for a task.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/associated_executor.hpp>
#include <chrono>
#include <exception>
#include <future>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/error.h"

namespace quorvil::core {

// GCC 12 miscompiles a co_await inside an if or while condition (the task is resumed in a
// corrupt state): await into a local first, then test it.
template <class T = void>
using Task = boost::asio::awaitable<T>;

// A multi-producer channel that tasks await on; `close()` wakes every waiter.
template <class T>
using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, T)>;

class Runtime {
 public:
  // `workers` threads run tasks; `blocking_threads` run blocking work handed off with
  // `run_blocking`.
  Runtime(unsigned workers, unsigned blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide run time, started on first use.
  static Runtime& global();

  boost::asio::io_context::executor_type executor() { return m_io.get_executor(); }
  // Keeps the tasks' context itself (not its work) for a thread of its own that may end after
  // the run time: what such a thread last destroys (a channel, a work guard, a handler) still
  // refers to the context's services. The last holder destroys the context.
  std::shared_ptr<void> hold_context() const { return m_context; }
  boost::asio::thread_pool::executor_type blocking_executor() { return m_blocking.get_executor(); }

  // Starts a task that nobody awaits; an exception escaping it is logged, never rethrown.
  // Starts a task of its own. Every task runs on a strand of its own over the shared threads:
  // the branches of a race (`a || b`) then take their steps one at a time, so the branch that
  // ends first cancels the other while it waits, never in the middle of a step on another thread.
  void spawn(Task<void> task);

  // Waits on the calling (non-runtime) thread for a task, at most `deadline`. On timeout
  // the task keeps running and the caller gets "timed out after N ms".
  template <class T>
  Result<T> block_on(Task<T> task, std::chrono::milliseconds deadline) {
    auto future = boost::asio::co_spawn(task_strand(), std::move(task), boost::asio::use_future);
    if (future.wait_for(deadline) != std::future_status::ready) {
      return fail(timeout_message(deadline));
    }
    try {
      if constexpr (std::is_void_v<T>) {
        future.get();
        return {};
      } else {
        return future.get();
      }
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }

  // Runs `work` on the blocking pool and resumes the awaiting task with its result.
  // GCC 12 copies a lambda (or a braced aggregate) written inside a co_await expression
  // bytewise, which corrupts captured strings: in a coroutine, name the lambda first
  // (`auto job = [..]{..}; co_await run_blocking(std::move(job));`). For the same reason
  // this function is not a coroutine itself.
  template <class F>
  auto run_blocking(F work) -> Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    // The work cannot be interrupted, so an abort of the awaiting task is not handed on to it
    // (the pool thread would throw "Operation canceled" on the work's return and end the
    // process): the task ends aborted once the work returns, before it runs any further.
    return end_if_aborted<R>(boost::asio::co_spawn(
        m_blocking, [w = std::move(work)]() mutable -> Task<R> { co_return w(); },
        boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable)));
  }

  // Runs `work` on a thread of its own (not the blocking pool) and resumes the awaiting task
  // with its result: for work that may block for minutes, which would otherwise hold one of
  // the pool's few threads. The same rules as for run_blocking apply to naming the lambda.
  template <class F>
  auto run_on_own_thread(F work) -> Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    static_assert(!std::is_void_v<R>, "own-thread work answers a value");
    auto initiate = [context = hold_context()](auto handler, F w) {
      auto executor = boost::asio::get_associated_executor(handler);
      auto keep_alive = boost::asio::make_work_guard(executor);
      std::thread([context, h = std::move(handler), w = std::move(w), keep_alive = std::move(keep_alive)]() mutable {
        // Declared first, so released last: after the work, its handler and the guard.
        const auto hold = std::move(context);
        {
          auto work = std::move(w);
          auto guard = std::move(keep_alive);
          R value = work();
          boost::asio::post(guard.get_executor(),
                            [h = std::move(h), value = std::move(value)]() mutable { std::move(h)(std::move(value)); });
        }
      }).detach();
    };
    return end_if_aborted<R>(boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(R)>(
        std::move(initiate), boost::asio::use_awaitable, std::move(work)));
  }

  void stop();

 private:
  boost::asio::strand<boost::asio::io_context::executor_type> task_strand() { return boost::asio::make_strand(m_io); }

  static std::string timeout_message(std::chrono::milliseconds deadline);

  // Awaits `work`, then throws "Operation canceled" when the task was aborted meanwhile.
  template <class R>
  static Task<R> end_if_aborted(Task<R> work) {
    if constexpr (std::is_void_v<R>) {
      co_await std::move(work);
      throw_if_cancelled(co_await boost::asio::this_coro::cancellation_state);
    } else {
      R value = co_await std::move(work);
      throw_if_cancelled(co_await boost::asio::this_coro::cancellation_state);
      co_return value;
    }
  }
  static void throw_if_cancelled(const boost::asio::cancellation_state& state);

  // Shared with the threads of their own that may outlive the run time (hold_context).
  std::shared_ptr<boost::asio::io_context> m_context;
  boost::asio::io_context& m_io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
  boost::asio::thread_pool m_blocking;
  std::vector<std::thread> m_workers;
};

// Suspends the current task for `duration`.
Task<void> sleep_for(std::chrono::steady_clock::duration duration);

}  // namespace quorvil::core
