// A screen for tests: the displays, windows, stamps and images the test set, and each
// failure it asks for.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/screen/screen_source.h"

namespace quorvil::platform::fake {

class FakeScreenSource : public ScreenSource {
  mutable std::mutex m_mutex;
  template <class F>
  auto with_lock(F work) {
    std::lock_guard lock(m_mutex);
    return work();
  }

 public:
  void set_wayland(bool wayland) { with_lock([&] { m_wayland = wayland; }); }
  void set_allowed(bool allowed) { with_lock([&] { m_allowed = allowed; }); }
  void set_content(ScreenContent content) { with_lock([&] { m_content = std::move(content); }); }
  // The answers of the next calls of content(), before the content set.
  void queue_content(ScreenResult<ScreenContent> answer) { with_lock([&] { m_queued.push_back(std::move(answer)); }); }
  void fail_displays(std::optional<ScreenFailure> failure) { with_lock([&] { m_display_failure = std::move(failure); }); }
  void set_launch_stamp(std::int32_t pid, std::optional<std::uint64_t> stamp) {
    with_lock([&] { m_stamps[pid] = stamp; });
  }
  // Runs after each image is taken (a test moves a window or unplugs a display there).
  void on_capture(std::function<void()> hook) { with_lock([&] { m_on_capture = std::move(hook); }); }
  void set_display_image(ScreenResult<ScreenImage> image) { with_lock([&] { m_display_image = std::move(image); }); }
  // The images of the window captures, in turn; then the last one again.
  void queue_window_images(std::deque<ScreenResult<ScreenImage>> images) {
    with_lock([&] { m_window_images = std::move(images); });
  }
  void set_icons(std::vector<ScreenIcon> icons) { with_lock([&] { m_icons = std::move(icons); }); }

  struct WindowRequest {
    std::uint32_t window;
    ScreenRect crop;
  };
  std::vector<WindowRequest> window_requests() const {
    std::lock_guard lock(m_mutex);
    return m_window_requests;
  }
  int icon_requests() const {
    std::lock_guard lock(m_mutex);
    return m_icon_requests;
  }
  int content_requests() const {
    std::lock_guard lock(m_mutex);
    return m_content_requests;
  }

  bool wayland_session() const override {
    std::lock_guard lock(m_mutex);
    return m_wayland;
  }
  bool capture_allowed() override {
    std::lock_guard lock(m_mutex);
    return m_allowed && !m_wayland;
  }
  ScreenResult<std::vector<ScreenDisplay>> displays() override {
    std::lock_guard lock(m_mutex);
    if (m_display_failure) return std::unexpected(*m_display_failure);
    return m_content.displays;
  }
  ScreenResult<ScreenContent> content(ScreenDeadline) override {
    std::lock_guard lock(m_mutex);
    ++m_content_requests;
    if (!m_queued.empty()) {
      auto answer = std::move(m_queued.front());
      m_queued.pop_front();
      return answer;
    }
    return m_content;
  }
  // Counted and queued as content() is.
  ScreenResult<ScreenContent> window_content(std::uint64_t window, ScreenDeadline deadline) override {
    auto answer = content(deadline);
    if (answer) std::erase_if(answer->windows, [&](const ScreenWindow& seen) { return seen.id != window; });
    return answer;
  }
  std::optional<std::uint64_t> launch_stamp(std::int32_t pid) override {
    std::lock_guard lock(m_mutex);
    auto found = m_stamps.find(pid);
    if (found == m_stamps.end()) return static_cast<std::uint64_t>(pid) * 1000;
    return found->second;
  }
  // Whether the last display image was to leave the program's own windows out.
  bool last_excluded_own() const {
    std::lock_guard lock(m_mutex);
    return m_excluded_own;
  }
  // Whether the last capture was handed a spare buffer to write into.
  bool last_given_spare() const {
    std::lock_guard lock(m_mutex);
    return m_given_spare;
  }
  ScreenResult<ScreenImage> capture_display(const ScreenDisplay&, bool exclude_own, std::int32_t, ScreenDeadline,
                                            std::vector<std::uint8_t> spare) override {
    auto image = with_lock([&] {
      m_excluded_own = exclude_own;
      return copy_into(m_display_image, std::move(spare));
    });
    run_hook();
    return image;
  }
  ScreenResult<ScreenImage> capture_window(std::uint32_t window, ScreenRect crop, std::uint32_t, std::uint32_t,
                                           ScreenDeadline, std::vector<std::uint8_t> spare) override {
    auto image = with_lock([&] {
      m_window_requests.push_back({window, crop});
      auto next = copy_into(m_window_images.front(), std::move(spare));
      if (m_window_images.size() > 1) m_window_images.pop_front();
      return next;
    });
    run_hook();
    return image;
  }
  std::vector<ScreenIcon> window_icons(std::uint32_t, ScreenDeadline) override {
    std::lock_guard lock(m_mutex);
    ++m_icon_requests;
    return m_icons;
  }

 private:
  // The image set, its bytes written into `spare` as a real capture's are. Under the lock.
  ScreenResult<ScreenImage> copy_into(const ScreenResult<ScreenImage>& image, std::vector<std::uint8_t> spare) {
    m_given_spare = spare.capacity() > 0;
    if (!image) return std::unexpected(image.error());
    spare.assign(image->bgra.begin(), image->bgra.end());
    return ScreenImage{.bgra = std::move(spare), .width = image->width, .height = image->height};
  }
  void run_hook() {
    auto hook = with_lock([&] { return m_on_capture; });
    if (hook) hook();
  }

  bool m_wayland = false;
  bool m_allowed = true;
  ScreenContent m_content;
  std::deque<ScreenResult<ScreenContent>> m_queued;
  std::optional<ScreenFailure> m_display_failure;
  std::map<std::int32_t, std::optional<std::uint64_t>> m_stamps;
  std::function<void()> m_on_capture;
  ScreenResult<ScreenImage> m_display_image = ScreenImage{};
  std::deque<ScreenResult<ScreenImage>> m_window_images{ScreenResult<ScreenImage>(ScreenImage{})};
  std::vector<WindowRequest> m_window_requests;
  int m_content_requests = 0;
  int m_icon_requests = 0;
  bool m_excluded_own = false;
  bool m_given_spare = false;
  std::vector<ScreenIcon> m_icons;
};

}  // namespace quorvil::platform::fake
