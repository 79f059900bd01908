/*
 * Tracks the running tasks in one shared Scope, so that closing can abort them and wait for the
 * last to end. A start enters the task, spawns it, then attaches its abort; the Entry's destructor
 * takes it out again and wakes the waiters. The scope's fields are touched only under its mutex,
 * and aborts are called outside it.
 */
#include "host/app_tasks.h"

#include <spdlog/spdlog.h>

#include <boost/system/system_error.hpp>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quorvil::host {

struct AppTasks::Scope {
  mutable std::mutex mutex;
  mutable std::condition_variable idle;
  bool closing = false;
  std::uint64_t next_id = 1;
  // The running tasks, each with its abort once it has one, and how many of them are finite.
  std::unordered_map<std::uint64_t, core::AbortHandle> running;
  int finite = 0;
};

AppTasks::Entry::~Entry() {
  // The Entry's share of the scope is destroyed after this body, so the mutex outlives the lock.
  std::lock_guard lock(scope->mutex);
  scope->running.erase(id);
  if (length == TaskLength::Finite) --scope->finite;
  // Serves both waits. When a finite task ends beside a running loop, `finite` is 0 but `running`
  // holds one: wait_idle() returns, close() waits on.
  if (scope->running.empty() || scope->finite == 0) scope->idle.notify_all();
}

AppTasks::AppTasks() : m_scope(std::make_shared<Scope>()) {}

AppTasks::~AppTasks() { close(); }

std::unique_ptr<AppTasks::Entry> AppTasks::enter(TaskLength length) {
  auto entry = std::make_unique<Entry>();
  entry->scope = m_scope;
  entry->length = length;
  std::lock_guard lock(m_scope->mutex);
  if (length == TaskLength::Finite) ++m_scope->finite;
  entry->id = m_scope->next_id++;
  // Read under the same lock that registers the task, so a task either is in the map when close()
  // looks or is refused. A refused one is registered too, until its Entry goes.
  entry->refused = m_scope->closing;
  m_scope->running.emplace(entry->id, core::AbortHandle());
  return entry;
}

void AppTasks::attach(std::uint64_t id, core::AbortHandle abort) {
  bool abort_now = false;
  {
    std::lock_guard lock(m_scope->mutex);
    auto it = m_scope->running.find(id);
    if (it == m_scope->running.end()) return;  // already ended
    it->second = abort;
    abort_now = m_scope->closing;
  }
  // The scope closed between the start and now: close() did not see this abort.
  if (abort_now) abort.abort_at_next_wait();
}

void AppTasks::end_refused() {
  spdlog::warn("a task of the application was started after the application ended; it does not run");
  // Thrown inside the coroutine `held`, so the refusal ends the task and is not thrown at whoever
  // started it.
  throw boost::system::system_error(boost::asio::error::operation_aborted);
}

bool AppTasks::spawn(core::Task<void> task, TaskLength length) {
  // The scope is a parameter, not a capture: the lambda is gone when spawn() returns, while the
  // coroutine's frame keeps its parameters.
  auto logged = [](core::Task<void> inner, std::shared_ptr<Scope> scope) -> core::Task<void> {
    try {
      co_await std::move(inner);
    } catch (const std::exception& e) {
      bool ending = false;
      {
        std::lock_guard lock(scope->mutex);
        ending = scope->closing;
      }
      if (ending) {
        spdlog::info("a task of the application ended with it: {}", e.what());
      } else {
        spdlog::error("detached task failed: {}", e.what());
      }
    } catch (...) {
      spdlog::error("detached task failed with an unknown exception");
    }
  };
  bool refused = false;
  (void)start(logged(std::move(task), m_scope), length, refused);
  return !refused;
}

bool AppTasks::wait_idle(std::chrono::milliseconds deadline) const {
  std::unique_lock lock(m_scope->mutex);
  return m_scope->idle.wait_for(lock, deadline, [&] { return m_scope->finite == 0; });
}

bool AppTasks::closing() const {
  std::lock_guard lock(m_scope->mutex);
  return m_scope->closing;
}

void AppTasks::close() {
  std::vector<core::AbortHandle> aborts;
  {
    std::lock_guard lock(m_scope->mutex);
    m_scope->closing = true;
    for (const auto& entry : m_scope->running) {
      if (entry.second) aborts.push_back(entry.second);
    }
  }
  // Called without the mutex, which ~Entry needs if a task ends during the call.
  for (const auto& abort : aborts) abort.abort_at_next_wait();
  std::unique_lock lock(m_scope->mutex);
  // There is no deadline, and a task of this scope must not call close(): it would wait for its
  // own end.
  m_scope->idle.wait(lock, [&] { return m_scope->running.empty(); });
}

}  // namespace quorvil::host
