#include "visual_commands/screen_context_clock.h"

#include <algorithm>

#include "core/clock.h"

namespace quorvil::visual_commands {
namespace {

class SystemClock final : public ScreenContextClock {
 public:
  visual::MonotonicTime now() const override { return std::chrono::steady_clock::now(); }
  core::Task<void> sleep_until(visual::MonotonicTime instant) override {
    const auto left = instant - std::chrono::steady_clock::now();
    if (left > std::chrono::steady_clock::duration::zero()) co_await core::sleep_for(left);
  }
  std::uint64_t unix_millis_now() const override {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, core::unix_millis(core::now_utc())));
  }
};

}  // namespace

std::shared_ptr<ScreenContextClock> system_screen_context_clock() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace quorvil::visual_commands
