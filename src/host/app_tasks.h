// The tasks that run for one application and use its shell and state: the tasks of its
// asynchronous commands and the work they leave running (an agent run, a recording's relays,
// a chat title, a retry). They run in one scope that the application's state owns: when the
// state goes, the scope is closed first. Closing aborts every task still running (it ends at
// the operation it waits in, with "Operation canceled", and a command answers that the
// application ended before it finished) and waits until each has ended, so that none of them
// runs on into a shell or a state that is gone. A task started once the scope closes never runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/join_handle.h"
#include "core/runtime.h"

namespace quorvil::host {

// Whether wait_idle() waits for a task: one that ends by itself once its work is done (a
// command's task, a retry), or one that runs until it is stopped, by its owner or by the
// application's end (a loop, a relay, a watchdog). close() ends both.
enum class TaskLength { Finite, UntilStopped };

class AppTasks {
 public:
  AppTasks();
  // Closes the scope (see close()).
  ~AppTasks();
  AppTasks(const AppTasks&) = delete;
  AppTasks& operator=(const AppTasks&) = delete;

  // Starts `task` in the scope; nobody awaits it, and what escapes it is logged. False when the
  // scope has closed: the task never runs, and what it was to answer its caller is told so.
  bool spawn(core::Task<void> task, TaskLength length = TaskLength::Finite);

  // Starts `task` in the scope, for an owner that awaits or aborts it.
  template <class T>
  core::JoinHandle<T> spawn_joinable(core::Task<T> task, TaskLength length = TaskLength::Finite) {
    bool refused = false;
    return start(std::move(task), length, refused);
  }

  // Waits until no finite task of the scope runs, at most `deadline`; false when some still do.
  // For an owner that lets its tasks end by themselves before it closes the scope.
  bool wait_idle(std::chrono::milliseconds deadline) const;

  // Whether close() has begun: a task that fails from then on ends because the application does.
  bool closing() const;

  // Aborts every task of the scope and waits until each has ended; from then on a task started
  // in the scope ends at once, before it runs. A second call only waits.
  void close();

 private:
  struct Scope;
  // One task's place in the scope, from its start until its handle has its end (or until its
  // frame is destroyed unfinished when the run time stops).
  struct Entry {
    std::shared_ptr<Scope> scope;
    std::uint64_t id = 0;
    TaskLength length = TaskLength::Finite;
    bool refused = false;  // started after the scope closed: it does not run
    ~Entry();
  };

  std::unique_ptr<Entry> enter(TaskLength length);
  template <class T>
  core::JoinHandle<T> start(core::Task<T> task, TaskLength length, bool& refused) {
    std::shared_ptr<Entry> entry = enter(length);
    const std::uint64_t id = entry->id;
    refused = entry->refused;
    // The task's place goes only once its handle has its end: close() returns with every
    // handle of the scope finished.
    auto handle = core::JoinHandle<T>::spawn(held<T>(std::move(task), refused), std::move(entry));
    attach(id, handle.abort_handle());
    return handle;
  }
  void attach(std::uint64_t id, core::AbortHandle abort);
  [[noreturn]] static void end_refused();

  template <class T>
  static core::Task<T> held(core::Task<T> task, bool refused) {
    if (refused) end_refused();
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      co_return co_await std::move(task);
    }
  }

  std::shared_ptr<Scope> m_scope;
};

}  // namespace quorvil::host
