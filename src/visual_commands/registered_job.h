// Blocking work of a screen-context runtime that a finish or a cancel must wait for: the job
// runs as a task listed in the runtime's blocking list, and its answer reaches the task that
// asked through a one-shot signal, so that an abort of the asker leaves the job to end listed.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "core/join_handle.h"
#include "core/one_shot.h"
#include "visual_commands/task_lists.h"

namespace quorvil::visual_commands {

// The job's answer; none when the list is closed (the job never starts) or the job ended
// without one.
template <class Work>
core::Task<std::optional<std::invoke_result_t<Work>>> run_registered_job(BlockingTaskList& list, Work work) {
  using R = std::invoke_result_t<Work>;
  auto answer = std::make_shared<std::optional<R>>();
  auto signal = core::one_shot();
  {
    core::PoisonableMutex::Guard guard(list.lock);
    if (guard.poisoned() || list.closed) co_return std::nullopt;
    std::erase_if(list.handles, [](const core::JoinHandle<void>& handle) { return handle.is_finished(); });
    auto job = [](Work w, std::shared_ptr<std::optional<R>> slot, core::OneShotSender done) -> core::Task<void> {
      auto blocking = [w = std::move(w)]() mutable { return w(); };
      *slot = co_await core::Runtime::global().run_blocking(std::move(blocking));
      done.send();
    };
    list.handles.push_back(core::JoinHandle<void>::spawn(job(std::move(work), answer, std::move(signal.first))));
  }
  co_await signal.second.wait();
  co_return std::move(*answer);
}

}  // namespace quorvil::visual_commands
