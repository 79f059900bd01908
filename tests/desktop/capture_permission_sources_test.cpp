// The three capture states read from the real parts: a private sound server, a private X
// server and a private desktop's accessibility bus, and each of them missing.
#include <gtest/gtest.h>

#include "desktop/capture_permissions.h"
#include "platform/accessibility/linux/atspi_tree.h"
#include "platform/audio/linux/pulse_backend.h"
#include "platform/screen/linux/x11_screen_source.h"
#include "support/accessibility_desktop.h"
#include "support/child_output.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace quorvil::desktop {
namespace {

using platform::audio::MicrophoneAccess;

TEST(CapturePermissionSourcesTest, ARunningSoundServerAuthorizesTheMicrophoneAndNoneLeavesItUnavailable) {
  {
    // The server lives in this block alone, so it is gone before the second half looks for none.
    testing::PulseServer server;
    ASSERT_TRUE(server.running()) << server.error();
    auto backend = platform::audio::linux_pulse::make_pulse_audio_backend();
    EXPECT_EQ(read_capture_permissions({.audio = backend.get()}).microphone, MicrophoneAccess::Authorized);
  }
  testing::TempDir dir;
  // The socket path lies in an empty folder, so a sound server running on the machine cannot
  // answer in place of the missing one.
  testing::ScopedEnv env("PULSE_SERVER", "unix:" + (dir / "no-server").string());
  auto backend = platform::audio::linux_pulse::make_pulse_audio_backend();
  EXPECT_EQ(read_capture_permissions({.audio = backend.get()}).microphone, MicrophoneAccess::Unavailable);
}

TEST(CapturePermissionSourcesTest, AnXDisplayMayBeReadAndAWaylandSessionMayNot) {
  auto server = testing::XServer::start(false);
  ASSERT_TRUE(server) << server.error().message;
  // Both variables are set explicitly, because the session the tests are started from may itself
  // be a Wayland one.
  testing::ScopedEnv env("WAYLAND_DISPLAY", std::nullopt);
  env.set("XDG_SESSION_TYPE", "x11");
  auto screen = platform::make_x11_screen_source((*server)->display());
  EXPECT_TRUE(read_capture_permissions({.screen = screen.get()}).screen_granted);
  env.set("WAYLAND_DISPLAY", "wayland-0").set("XDG_SESSION_TYPE", "wayland");
  // The X server is still running, so the refusal comes from the session variables alone. A new
  // source is made after the change, which keeps the result independent of when a source reads
  // them.
  auto wayland = platform::make_x11_screen_source((*server)->display());
  EXPECT_FALSE(read_capture_permissions({.screen = wayland.get()}).screen_granted);
}

TEST(CapturePermissionSourcesTest, TheAccessibilityBusAnswersInADesktopThatRunsItsLauncher) {
  if (!testing::accessibility_desktop_available()) GTEST_SKIP() << "dbus-run-session or at-spi-bus-launcher is missing";
  // The check needs a session bus of its own, so it runs in a child process that is started inside
  // the private desktop and names the disabled test below.
  auto run = testing::run_in_accessibility_desktop(
      testing::disabled_test_child("CapturePermissionSourcesDesktop.DISABLED_TheBusAnswers", {}));
  ASSERT_TRUE(run) << run.error().message;
  // The exit status alone is not enough: GoogleTest can also succeed when its filter matches no
  // test, so the output must say that one test passed.
  EXPECT_TRUE(run->status.success() && run->out.find("[  PASSED  ] 1 test") != std::string::npos)
      << run->out << run->err;
}

// The DISABLED_ prefix keeps this out of ordinary runs, where no private desktop exists. Its name
// is repeated as text in the test above and must change with it.
TEST(CapturePermissionSourcesDesktop, DISABLED_TheBusAnswers) {
  EXPECT_TRUE(read_capture_permissions({.accessibility_granted = &platform::accessibility_bus_answers})
                  .accessibility_granted);
}

TEST(CapturePermissionSourcesTest, WithoutASessionBusTheAccessibilityBusDoesNotAnswer) {
  testing::TempDir dir;
  // An address in this variable would lead to the accessibility bus without the session bus, so it
  // is removed before the session bus is pointed at a missing socket.
  testing::ScopedEnv env("AT_SPI_BUS_ADDRESS", std::nullopt);
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
  EXPECT_FALSE(platform::accessibility_bus_answers());
}

}  // namespace
}  // namespace quorvil::desktop
