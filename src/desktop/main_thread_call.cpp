#include "desktop/main_thread_call.h"

#include <chrono>

namespace quorvil::desktop {

core::Status call_on_main_thread(const host::AppHandle& app, std::function<core::Status()> step) {
  return ask_main_thread<void>(app, std::chrono::steady_clock::now() + std::chrono::seconds(3), std::move(step),
                               {.not_scheduled = {},
                                .timed_out = "The desktop did not run the step within 3 seconds",
                                .ended = "The desktop ended before it ran the step"});
}

}  // namespace quorvil::desktop
