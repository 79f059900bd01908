// One whitelisted screenshot, taken once by the stream control's actor: the request the check
// prepares (its deadline, the allowed windows of one monitor and the requested size), the slot
// the request and the pixels travel through, and the actor's three operations. The screenshot
// manager is the X11 whitelist compositor; the tests give a scripted one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/poisonable_mutex.h"
#include "core/runtime.h"
#include "platform/screen/screen_source.h"

namespace quorvil::selfcheck {

struct WhitelistFrame {
  std::vector<std::uint8_t> pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The monitor and the windows let through, bottom to top.
struct WhitelistFilter {
  std::optional<std::string> display;
  platform::ScreenDisplay monitor;
  std::vector<std::uint32_t> windows;
};

struct WhitelistConfiguration {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// Takes one picture of what the filter allows; any failure is the capture's.
using ScreenshotManager = std::function<core::Result<WhitelistFrame>(const WhitelistFilter&, const WhitelistConfiguration&)>;

struct WhitelistRequest {
  std::chrono::steady_clock::time_point deadline;
  WhitelistFilter filter;
  WhitelistConfiguration configuration;
  std::uint64_t byte_count = 0;
};

// Request and result behind locks of their own; the request is taken at most once.
class CaptureRequestSlot {
 public:
  CaptureRequestSlot(WhitelistRequest request, ScreenshotManager manager);
  std::optional<WhitelistRequest> take_request();
  void put_result(WhitelistFrame frame);
  std::optional<WhitelistFrame> take_result();
  const ScreenshotManager& manager() const { return m_manager; }

 private:
  core::PoisonableMutex m_request_lock;
  std::optional<WhitelistRequest> m_request;
  core::PoisonableMutex m_result_lock;
  std::optional<WhitelistFrame> m_result;
  ScreenshotManager m_manager;
};

// The whitelist compositor of the X display named in the filter; the manager and its copies
// keep one connection and shared segment from one shot to the next.
ScreenshotManager x11_screenshot_manager();

// Start: takes the request, refuses a passed deadline without asking for a picture, takes the
// picture off the actor's thread and keeps it when it has the requested size. Codes:
// "whole_monitor_whitelist_request_reused", "whole_monitor_whitelist_timeout",
// "whole_monitor_whitelist_capture_failed", "whole_monitor_whitelist_dimensions_invalid".
core::Task<core::Status> capture_whitelisted_frame(CaptureRequestSlot& slot);
// Frame: the kept picture, once. Code: "whole_monitor_whitelist_request_incomplete".
core::Result<WhitelistFrame> take_whitelisted_frame(CaptureRequestSlot& slot);
// Stop: a one-shot capture has no stream left to stop.
core::Status stop_oneshot_capture();

}  // namespace quorvil::selfcheck
