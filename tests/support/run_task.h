// Runs a task on the shared run time and waits for its end. A task that fails or outlasts
// `limit` throws, which fails the calling test with the reason.
#pragma once

#include <chrono>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "core/runtime.h"

namespace quorvil::testing {

template <class T>
T run(core::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto result = core::Runtime::global().block_on(std::move(task), limit);
  if (!result) throw std::runtime_error(result.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace quorvil::testing
