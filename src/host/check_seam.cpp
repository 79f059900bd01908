#include "host/check_seam.h"

#include <atomic>

namespace quorvil::host {
namespace {

CheckSeam g_product_answers;
std::atomic<CheckSeam*> g_installed{nullptr};

}  // namespace

// The screen capture's and the screen context's steps: the display answers, nothing is watched.
std::optional<core::Result<core::CapturedScreenFrame>> CheckSeam::answer_display_screenshot(
    const AppHandle&, platform::ScreenSource*, std::int32_t, std::string_view, const core::CaptureMonitor&, bool) {
  return std::nullopt;
}
std::optional<core::CaptureMonitor> CheckSeam::automatic_screenshot_display(std::string_view) { return std::nullopt; }
void CheckSeam::observe_screen_sample(const AppHandle&, std::string_view, std::uint64_t) {}
void CheckSeam::observe_screen_context_start(std::string_view, bool) {}
void CheckSeam::observe_screen_decision(std::string_view, bool, const std::vector<std::string>&) {}
void CheckSeam::observe_saved_screenshots(const std::vector<std::string>&) {}

CheckSeam& check_seam() {
  CheckSeam* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : g_product_answers;
}

void install_check_seam(std::unique_ptr<CheckSeam> seam) {
  CheckSeam* expected = nullptr;
  if (g_installed.compare_exchange_strong(expected, seam.get(), std::memory_order_acq_rel)) (void)seam.release();
}

}  // namespace quorvil::host
