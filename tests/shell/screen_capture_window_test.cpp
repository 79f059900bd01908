// Screenshots beside the program's own windows under a private X server: with the widget and
// the chat window over another program's window, the display's frame shows that window where
// they are (the frame is kept as a picture), and while the program's file panel is open the
// display is refused with its sentence but the window is still captured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/png_writer.h"
#include "platform/screen/linux/x11_screen_source.h"
#include "support/gtk_host.h"
#include "support/screen_desktop.h"
#include "support/wait.h"
#include "visual/capture_texts.h"
#include "visual/screenshot_capture.h"

namespace quorvil::visual {
namespace {

using namespace std::chrono_literals;
using testing::FixtureWindow;
using testing::rgb_at;

void keep_picture(const CapturedScreenFrame& frame, const std::string& name) {
  std::vector<std::uint8_t> rgba(frame.pixels.size());
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = frame.pixels[i + 2];
    rgba[i + 1] = frame.pixels[i + 1];
    rgba[i + 2] = frame.pixels[i];
    rgba[i + 3] = 255;
  }
  auto png = core::encode_rgba_png(rgba, frame.width, frame.height);
  ASSERT_TRUE(png);
  std::ofstream out(testing::screenshot_folder() / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  ASSERT_TRUE(out.good());
}

TEST(ScreenCaptureWindowTest, TheDisplaysFrameLeavesTheProgramOutAndItsFilePanelHoldsTheDisplayOff) {
  testing::GtkHost* host = testing::GtkHost::get();
  if (!host) GTEST_SKIP();
  const auto& display = host->x().display();
  auto fixture = FixtureWindow::open(display, "FixtureApp", "Shared slides", 100, 60, 700, 700);
  ASSERT_TRUE(fixture) << fixture.error().message;
  ASSERT_TRUE(host->open_shown("chatbot", {200, 120}));
  ASSERT_TRUE(host->open_shown("main", {600, 500}));

  auto screen = platform::make_x11_screen_source(display);
  const CaptureContext context{.app = {&host->shell(), &host->states()}, .screen = screen.get(), .own_pid = ::getpid()};
  auto windows = list_shareable_windows(context);
  ASSERT_TRUE(windows) << windows.error().message;
  ASSERT_EQ(windows->size(), 1u) << "only the other program's window is a source";
  const auto slides = windows->front();
  auto monitors = list_capture_monitors(context);
  ASSERT_TRUE(monitors && monitors->size() == 1);
  const auto monitor = monitors->front();

  auto content = screen->content(std::chrono::steady_clock::now() + 3s);
  ASSERT_TRUE(content);
  const auto origin = content->windows.front().frame;
  // Points of the slides (its top half above 350) under the chat window and the widget.
  const auto under_chat_top = std::pair{300u, static_cast<std::uint32_t>(origin.y) + 200};
  const auto under_chat_bottom = std::pair{300u, static_cast<std::uint32_t>(origin.y) + 500};
  const auto under_widget = std::pair{620u, 520u};

  // The chat window covers the slides on screen...
  ASSERT_TRUE(testing::wait_until([&] {
    auto shown = host->x().pixel(300, static_cast<int>(under_chat_bottom.second));
    return shown && *shown != fmt::format("#{:06X}", FixtureWindow::bottom_colour(1));
  }, 30s));
  auto frame = capture_source_frame(context, monitor, "s");
  ASSERT_TRUE(frame) << frame.error().message;
  keep_picture(*frame, "screen-capture-display.png");
  // ...and not in the display's frame, which shows the slides there; so does the widget.
  EXPECT_EQ(rgb_at(frame->pixels, frame->width, under_chat_top.first, under_chat_top.second), FixtureWindow::top_colour(1));
  EXPECT_EQ(rgb_at(frame->pixels, frame->width, under_chat_bottom.first, under_chat_bottom.second),
            FixtureWindow::bottom_colour(1));
  EXPECT_EQ(rgb_at(frame->pixels, frame->width, under_widget.first, under_widget.second), FixtureWindow::bottom_colour(1));

  // The file panel open: the display waits, the window does not.
  const std::string title = "Choose a document";
  host->shell().pick_file({title, std::nullopt, {}}, [](auto) {});
  EXPECT_TRUE(testing::wait_until([&] {
    auto refused = capture_source_frame(context, monitor, "s");
    return !refused && refused.error().message == kCloseDialog;
  }, 30s));
  auto covered = capture_source_frame(context, slides, "s");
  ASSERT_TRUE(covered) << covered.error().message;
  EXPECT_EQ(covered->width, 700u);
  EXPECT_EQ(rgb_at(covered->pixels, 700, 300, 500), FixtureWindow::bottom_colour(1));
  ASSERT_TRUE(host->x().press(title, "Escape"));
  EXPECT_TRUE(testing::wait_until([&] { return capture_source_frame(context, monitor, "s").has_value(); }, 30s));
}

}  // namespace
}  // namespace quorvil::visual
