/*
 * Answers questions about an X11 desktop through one connection that is opened when needed and
 * shared by all callers. Each question that needs the server takes the mutex, gets the connection
 * from connected() and passes it to the x11_screen functions; captures also lend them the one
 * shared segment. A failure to connect is handed back as the question's own failure where its
 * return type can hold one. The segment refers to the connection, so wherever the connection is
 * dropped the segment is released first.
 */
#include "platform/screen/linux/x11_screen_source.h"

#include <mutex>
#include <string_view>

#include "core/environment.h"
#include "platform/processes/launch_stamp.h"
#include "platform/screen/linux/x11_screen_images.h"
#include "platform/screen/linux/x11_screen_listing.h"
#include "platform/screen/linux/x11_screen_pixels.h"

namespace quorvil::platform {
namespace {

using namespace std::chrono_literals;

ScreenFailure not_allowed() { return {ScreenFailureKind::PermissionDenied, "Wayland session"}; }

class X11ScreenSource : public ScreenSource {
 public:
  explicit X11ScreenSource(std::optional<std::string> display) : m_display(std::move(display)) {}
  ~X11ScreenSource() override {
    // release() still sends a request on the connection, so it has to come before the reset.
    m_segment.release();
    m_connection.reset();
  }

  // Either variable is enough, and an empty WAYLAND_DISPLAY counts as unset. It takes no lock,
  // because connected() calls it while m_mutex is held and that mutex cannot be locked twice.
  bool wayland_session() const override {
    const auto wayland = core::environment_variable("WAYLAND_DISPLAY");
    return (wayland && !wayland->empty()) || core::environment_variable("XDG_SESSION_TYPE") == "wayland";
  }

  // Tries the read itself: one pixel from the root window's top left corner, within three seconds.
  bool capture_allowed() override {
    std::lock_guard lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    auto connection = connected();
    if (!connection) return false;
    // A client's trust is settled when it connects: once this connection read the screen, it
    // may for as long as it lasts, and every capture does not ask again.
    if (m_allowed_connection == m_connections) return true;
    // An untrusted client may not read the screen: the server answers BadAccess.
    auto pixel = x11_screen::read_pixels(**connection, (*connection)->root(), (*connection)->root_depth(),
                                         {0, 0, 1, 1}, deadline, {});
    // On the first connection this sets 1, and later calls return early; after a reconnect
    // m_connections is 2, so the pixel is read again.
    if (pixel) m_allowed_connection = m_connections;
    // Only a refusal means no. Another failure, such as a timeout, answers true but is not
    // remembered, so the next call reads again.
    return pixel.has_value() || pixel.error().kind != ScreenFailureKind::PermissionDenied;
  }

  ScreenResult<std::vector<ScreenDisplay>> displays() override {
    std::lock_guard lock(m_mutex);
    auto connection = connected();
    if (!connection) return std::unexpected(connection.error());
    return x11_screen::read_displays(**connection, std::chrono::steady_clock::now() + 3s);
  }

  ScreenResult<ScreenContent> content(ScreenDeadline deadline) override {
    std::lock_guard lock(m_mutex);
    auto connection = connected();
    if (!connection) return std::unexpected(connection.error());
    return x11_screen::read_content(**connection, deadline);
  }

  ScreenResult<ScreenContent> window_content(std::uint64_t window, ScreenDeadline deadline) override {
    std::lock_guard lock(m_mutex);
    auto connection = connected();
    if (!connection) return std::unexpected(connection.error());
    return x11_screen::read_content(**connection, deadline, window);
  }

  // Needs no lock, as it touches neither the connection nor the segment.
  std::optional<std::uint64_t> launch_stamp(std::int32_t pid) override { return process_launch_stamp(pid); }

  ScreenResult<ScreenImage> capture_display(const ScreenDisplay& display, bool exclude_own, std::int32_t own_pid,
                                            ScreenDeadline deadline, std::vector<std::uint8_t> spare) override {
    // Held until the image is built, since another capture would write over the pixels in the
    // shared segment. Other questions wait meanwhile.
    std::lock_guard lock(m_mutex);
    auto connection = connected();
    if (!connection) return std::unexpected(connection.error());
    return x11_screen::capture_display_image(**connection, m_segment, display, exclude_own, own_pid, deadline,
                                             std::move(spare));
  }

  ScreenResult<ScreenImage> capture_window(std::uint32_t window, ScreenRect crop, std::uint32_t width,
                                           std::uint32_t height, ScreenDeadline deadline,
                                           std::vector<std::uint8_t> spare) override {
    std::lock_guard lock(m_mutex);
    auto connection = connected();
    if (!connection) return std::unexpected(connection.error());
    return x11_screen::capture_window_image(**connection, m_segment, window, crop, width, height, deadline,
                                            std::move(spare));
  }

  std::vector<ScreenIcon> window_icons(std::uint32_t window, ScreenDeadline deadline) override {
    std::lock_guard lock(m_mutex);
    auto connection = connected();
    // A failed connection gives an empty list here, the same answer as for a window without icons.
    if (!connection) return {};
    return x11_screen::read_window_icons(**connection, window, deadline);
  }

 private:
  // The connection, made again when there is none or it broke; never in a Wayland session,
  // where other programs' windows would show black.
  ScreenResult<x11_screen::Connection*> connected() {
    // Asked before the connection is reused, so an open one is not handed out in a Wayland session
    // either.
    if (wayland_session()) return std::unexpected(not_allowed());
    if (m_connection && !m_connection->broken()) return m_connection.get();
    // Besides the order, the release itself matters: the segment recognises its connection by
    // address, and a new one could get the old address.
    m_segment.release();
    m_connection.reset();
    auto opened = x11_screen::Connection::open(m_display);
    // m_connection stays null, so the next question tries to open it again.
    if (!opened) return std::unexpected(opened.error());
    m_connection = std::move(*opened);
    ++m_connections;
    return m_connection.get();
  }

  std::optional<std::string> m_display;
  std::mutex m_mutex;
  std::unique_ptr<x11_screen::Connection> m_connection;
  // The connections made so far, and the one of them that read the screen (none: 0).
  std::uint64_t m_connections = 0;
  // The starting 0 matches no connection, because connected() has raised m_connections to at least
  // 1 before the two are compared.
  std::uint64_t m_allowed_connection = 0;
  x11_screen::SharedSegment m_segment;
};

}  // namespace

// Nothing is connected here, so a display that cannot be opened shows in the first question's
// answer.
std::unique_ptr<ScreenSource> make_x11_screen_source(std::optional<std::string> display) {
  return std::make_unique<X11ScreenSource>(std::move(display));
}

}  // namespace quorvil::platform
