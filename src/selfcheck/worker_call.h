// Work a self-check hands to the blocking pool, where a throw counts as the worker ending
// abnormally rather than as an answer.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/runtime.h"

namespace quorvil::selfcheck {

// Runs `work` on a blocking worker; none when it threw.
template <class F>
core::Task<std::optional<std::invoke_result_t<F>>> on_worker(F work) {
  auto guarded = [work = std::move(work)]() mutable -> std::optional<std::invoke_result_t<F>> {
    try {
      return work();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  co_return co_await core::Runtime::global().run_blocking(std::move(guarded));
}

}  // namespace quorvil::selfcheck
