// Steps that touch windows or the tray run on the main thread; these hand one there and wait
// for its answer: at once when called there, else queued and awaited.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "host/app_handle.h"

namespace quorvil::desktop {

// What a step handed to the main thread answers when it cannot answer itself, in the caller's
// words: it could not be queued (an empty text keeps the shell's own reason), the deadline
// passed first, or the loop dropped it unrun because it ended.
struct MainThreadTexts {
  std::string_view not_scheduled;
  std::string_view timed_out;
  std::string_view ended;
};

// Runs `step` on the main thread and waits for its answer until `deadline`, or for as long as
// it takes without one.
template <class T>
core::Result<T> ask_main_thread(const host::AppHandle& app,
                                std::optional<std::chrono::steady_clock::time_point> deadline,
                                std::function<core::Result<T>()> step, const MainThreadTexts& texts) {
  if (app.shell->is_main_thread()) return step();
  auto answer = std::make_shared<std::promise<core::Result<T>>>();
  auto future = answer->get_future();
  auto queued = app.shell->run_on_main_thread([answer, step = std::move(step)] { answer->set_value(step()); });
  if (!queued) {
    if (texts.not_scheduled.empty()) return std::unexpected(std::move(queued).error());
    return core::fail(std::string(texts.not_scheduled));
  }
  // Only the queued task holds the promise now, so a task dropped unrun breaks it at once.
  answer.reset();
  if (deadline && future.wait_until(*deadline) != std::future_status::ready) {
    return core::fail(std::string(texts.timed_out));
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return core::fail(std::string(texts.ended));
  }
}

// A step of a window or tray command, with a deadline of 3 seconds.
core::Status call_on_main_thread(const host::AppHandle& app, std::function<core::Status()> step);

}  // namespace quorvil::desktop
