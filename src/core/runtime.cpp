#include "core/runtime.h"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/this_coro.hpp>

#include "core/task_values.h"

namespace quorvil::core {
namespace {

constexpr unsigned kMaxWorkers = 4;

// The scheduler's hint that one thread at a time runs the work a task hands on: a step that
// posts further work (a strand's next step, a channel's receiver, a timer's waiter) runs that
// work itself once it returns, instead of waking an idle worker for it, and a worker that takes
// a step leaves the others asleep. Work that comes from outside the workers (an audio thread's
// block, the blocking pool's answer, a window's command) still wakes an idle worker, so a long
// step on one worker holds up only what that step handed on.
constexpr int kConcurrencyHint = 1;

}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : m_context(std::make_shared<boost::asio::io_context>(kConcurrencyHint)),
      m_io(*m_context),
      m_guard(boost::asio::make_work_guard(m_io)), m_blocking(blocking_threads) {
  m_workers.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    m_workers.emplace_back([this] { m_io.run(); });
  }
}

Runtime::~Runtime() { stop(); }

Runtime& Runtime::global() {
  // Tasks may log until the run time stops. Making the logging registry first means it is
  // destroyed after the run time at exit, never under a task still running.
  static const bool logging_ready = (spdlog::default_logger(), true);
  (void)logging_ready;
  // Tasks mostly wait (on the network, on each other, on the disk through the blocking pool);
  // the work they do between waits is small. Four threads keep up with it on any machine, and
  // more would only sit idle, each with its stack and, once it allocates, its malloc arena.
  static Runtime runtime(std::clamp(std::thread::hardware_concurrency(), 2u, kMaxWorkers), 16);
  return runtime;
}

void Runtime::spawn(Task<void> task) {
  // The new task's first step may run at once on this thread: it starts with no task-local
  // values, whatever the spawning task has.
  const task_local_detail::Install none(nullptr);
  boost::asio::co_spawn(task_strand(), std::move(task), [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      spdlog::error("detached task failed: {}", e.what());
    } catch (...) {
      spdlog::error("detached task failed with an unknown exception");
    }
  });
}

void Runtime::stop() {
  m_guard.reset();
  m_io.stop();
  for (auto& worker : m_workers) {
    if (worker.joinable()) worker.join();
  }
  m_workers.clear();
  m_blocking.stop();
  m_blocking.join();
}

void Runtime::throw_if_cancelled(const boost::asio::cancellation_state& state) {
  if (state.cancelled() != boost::asio::cancellation_type::none)
    throw boost::system::system_error(boost::asio::error::operation_aborted);
}

std::string Runtime::timeout_message(std::chrono::milliseconds deadline) {
  return fmt::format("timed out after {} ms", deadline.count());
}

Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace quorvil::core
