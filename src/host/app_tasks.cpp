#include "host/app_tasks.h"

#include <cstdio>
#include <cstdlib>

namespace quorvil::host {

AppTasks::AppTasks() : m_count(std::make_shared<Count>()) {}

void AppTasks::spawn(core::Task<void> task) {
  {
    std::lock_guard lock(m_count->mutex);
    ++m_count->running;
  }
  // Counted down when the task's frame goes: at its end, by an exception, or destroyed unfinished
  // when the run time stops.
  struct Ended {
    std::shared_ptr<Count> count;
    ~Ended() {
      std::lock_guard lock(count->mutex);
      if (--count->running == 0) count->idle.notify_all();
    }
  };
  auto counted = [](core::Task<void> inner, std::shared_ptr<Count> count) -> core::Task<void> {
    Ended ended{std::move(count)};
    co_await std::move(inner);
  };
  core::Runtime::global().spawn(counted(std::move(task), m_count));
}

bool AppTasks::wait_idle(std::chrono::milliseconds deadline) const {
  std::unique_lock lock(m_count->mutex);
  return m_count->idle.wait_for(lock, deadline, [&] { return m_count->running == 0; });
}

void AppTasks::await_all() const {
  constexpr auto kDeadline = std::chrono::minutes(5);
  if (wait_idle(kDeadline)) return;
  std::fprintf(stderr, "%d tasks of the application still run after %lld s; what they use cannot go before them\n",
               running(), static_cast<long long>(std::chrono::seconds(kDeadline).count()));
  std::fflush(stderr);
  std::abort();
}

int AppTasks::running() const {
  std::lock_guard lock(m_count->mutex);
  return m_count->running;
}

}  // namespace quorvil::host
