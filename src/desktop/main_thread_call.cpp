#include "desktop/main_thread_call.h"

#include <chrono>
#include <future>
#include <memory>

namespace quorvil::desktop {

core::Status call_on_main_thread(const host::AppHandle& app, std::function<core::Status()> step) {
  if (app.shell->is_main_thread()) return step();
  auto answer = std::make_shared<std::promise<core::Status>>();
  auto future = answer->get_future();
  QV_TRY(app.shell->run_on_main_thread([answer, step = std::move(step)] { answer->set_value(step()); }));
  if (future.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    return core::fail("The desktop did not run the step within 3 seconds");
  }
  return future.get();
}

}  // namespace quorvil::desktop
