#include "selfcheck/whole_monitor/oneshot_capture.h"

#include <memory>

#include "platform/screen/linux/x11_whitelist_shot.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {

CaptureRequestSlot::CaptureRequestSlot(WhitelistRequest request, ScreenshotManager manager)
    : m_request(std::move(request)), m_manager(std::move(manager)) {}

std::optional<WhitelistRequest> CaptureRequestSlot::take_request() {
  core::PoisonableMutex::Guard guard(m_request_lock);
  return std::exchange(m_request, std::nullopt);
}

void CaptureRequestSlot::put_result(WhitelistFrame frame) {
  core::PoisonableMutex::Guard guard(m_result_lock);
  m_result = std::move(frame);
}

std::optional<WhitelistFrame> CaptureRequestSlot::take_result() {
  core::PoisonableMutex::Guard guard(m_result_lock);
  return std::exchange(m_result, std::nullopt);
}

namespace {

namespace x11 = platform::x11_screen;

// The connection a manager's shots go through and its shared segment, kept from one shot to
// the next: a later shot reads through pages the first one mapped instead of a fresh segment's.
// A failed shot or a broken connection lets both go; the next shot connects again.
struct ShotLink {
  core::PoisonableMutex lock;
  std::optional<std::string> display;
  std::unique_ptr<x11::Connection> connection;
  // Declared after its connection: released before the connection closes.
  x11::SharedSegment segment;

  void drop() {
    segment.release();
    connection.reset();
  }
};

}  // namespace

ScreenshotManager x11_screenshot_manager() {
  auto link = std::make_shared<ShotLink>();
  return [link](const WhitelistFilter& filter, const WhitelistConfiguration&) -> core::Result<WhitelistFrame> {
    core::PoisonableMutex::Guard guard(link->lock);
    if (!link->connection || link->connection->broken() || link->display != filter.display) {
      link->drop();
      auto connection = x11::Connection::open(filter.display);
      if (!connection) return core::fail(connection.error().detail);
      link->connection = std::move(*connection);
      link->display = filter.display;
    }
    const std::vector<xcb_window_t> windows(filter.windows.begin(), filter.windows.end());
    auto shot = x11::compose_whitelisted_shot(*link->connection, link->segment, filter.monitor, windows,
                                              std::chrono::steady_clock::now() + std::chrono::seconds(3));
    if (!shot) {
      link->drop();
      return core::fail(shot.error().detail);
    }
    return WhitelistFrame{std::move(shot->bgra), shot->width, shot->height};
  };
}

core::Task<core::Status> capture_whitelisted_frame(CaptureRequestSlot& slot) {
  auto request = slot.take_request();
  if (!request) co_return check_failure("whole_monitor_whitelist_request_reused");
  if (std::chrono::steady_clock::now() >= request->deadline) co_return check_failure("whole_monitor_whitelist_timeout");
  auto shoot = [&slot, &request] { return slot.manager()(request->filter, request->configuration); };
  auto frame = co_await core::Runtime::global().run_blocking(std::move(shoot));
  if (!frame) co_return check_failure("whole_monitor_whitelist_capture_failed");
  if (frame->width != request->configuration.width || frame->height != request->configuration.height ||
      frame->pixels.size() != request->byte_count) {
    co_return check_failure("whole_monitor_whitelist_dimensions_invalid");
  }
  slot.put_result(std::move(*frame));
  co_return core::ok();
}

core::Result<WhitelistFrame> take_whitelisted_frame(CaptureRequestSlot& slot) {
  auto frame = slot.take_result();
  if (!frame) return check_failure("whole_monitor_whitelist_request_incomplete");
  return std::move(*frame);
}

core::Status stop_oneshot_capture() { return core::ok(); }

}  // namespace quorvil::selfcheck
