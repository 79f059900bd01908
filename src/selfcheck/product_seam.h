// What the self-checks answer at the product's seam (host/check_seam.h). Each hook's answer is
// defined beside the check it serves (product_seam_*.cpp).
#pragma once

#include <memory>

#include "host/check_seam.h"

namespace quorvil::selfcheck {

class ProductSeam final : public host::CheckSeam {
 public:
  // The screen capture's and the screen context's steps (product_seam_screen.cpp)
  std::optional<core::Result<core::CapturedScreenFrame>> answer_display_screenshot(
      const host::AppHandle& app, platform::ScreenSource* screen, std::int32_t own_pid, std::string_view session_id,
      const core::CaptureMonitor& monitor, bool own_window_only) override;
  std::optional<core::CaptureMonitor> automatic_screenshot_display(std::string_view session_id) override;
  void observe_screen_sample(const host::AppHandle& app, std::string_view session_id,
                             std::uint64_t captured_at_ms) override;
  void observe_screen_context_start(std::string_view session_id, bool zav_by_default) override;
  void observe_screen_decision(std::string_view session_id, bool zav,
                               const std::vector<std::string>& transcript_ids) override;
  void observe_saved_screenshots(const std::vector<std::string>& image_files) override;
};

std::unique_ptr<host::CheckSeam> make_product_seam();

}  // namespace quorvil::selfcheck
