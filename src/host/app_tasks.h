// The tasks that run for one application and use its shell and state: the tasks of its
// asynchronous commands and the work they leave running (an agent run, a chat title, a retry).
// They are counted while they run, so that whoever ends the application's shell and state
// (a test, at the end of each case) can first wait for them to end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/runtime.h"

namespace quorvil::host {

class AppTasks {
 public:
  AppTasks();

  // Starts `task` on the run time, counted until it ends, however it ends.
  void spawn(core::Task<void> task);

  // Waits until no counted task runs, at most `deadline`; false when some still do.
  bool wait_idle(std::chrono::milliseconds deadline) const;
  int running() const;

  // Waits until no counted task runs. One still running after five minutes stops the process
  // with a message: what it uses is about to go.
  void await_all() const;

 private:
  struct Count {
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    int running = 0;
  };
  std::shared_ptr<Count> m_count;
};

}  // namespace quorvil::host
