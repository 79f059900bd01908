// The screen context on a real X11 desktop: another program's window changes its picture, its
// captures go into the recording's history, spoken lines come in through the live
// transcription's way in and are decided, a kept answer saves one screenshot per picture and
// a second line on the same picture is tied to it; the finish drains in order and a stop in
// the middle of a decision leaves nothing stored.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/png_codec.h"
#include "visual/screen_desktop_suite.h"
#include "visual/screenshot_capture.h"
#include "visual/visual_references.h"
#include "visual_commands/finish_drain.h"
#include "visual_commands/screen_context_fixture.h"
#include "visual_commands/screen_speech_context.h"

namespace quorvil::visual_commands {
namespace {

using namespace std::chrono_literals;

class ScreenContextDesktopTest : public visual::ScreenDesktopSuite, public fixtures::ScreenContextMeeting {
 protected:
  void SetUp() override {
    ScreenDesktopSuite::SetUp();
    if (IsSkipped()) return;
    m_window = open("Slides", 100, 100);
    ASSERT_TRUE(m_window);
    auto listed_window = listed(m_window->window());
    ASSERT_TRUE(listed_window);
    m_source = *listed_window;
    auto runtime = make_runtime();
    m_session = runtime->session;
    m_history = runtime->history;
    core::PoisonableMutex::Guard slot(m_state->lock);
    m_state->runtime = std::move(runtime);
  }
  void TearDown() override { stop_active_screen_context(app()); }

  // Paints `picture` and takes captures until one shows it; keeps it in the history as a PNG.
  std::uint64_t capture_picture(int picture) {
    EXPECT_TRUE(m_window->tell("picture " + std::to_string(picture), "painted " + std::to_string(picture)));
    std::optional<visual::CapturedScreenFrame> shot;
    EXPECT_TRUE(quorvil::testing::wait_until([&] {
      auto next = visual::capture_source_frame(context(), m_source, std::string(kMeeting));
      if (next && top_colour_of(*next) == quorvil::testing::FixtureWindow::top_colour(picture)) shot = std::move(*next);
      return shot.has_value();
    }));
    if (!shot) return 0;
    const auto at = static_cast<std::uint64_t>(shot->captured_at_ms);
    core::PoisonableMutex::Guard guard(m_history->lock);
    m_history->compact.push_back(visual::fixtures::frame_of(png_of(*shot), at, at, at));
    return at;
  }
  // A final line as the live transcription hands it on, then one dispatch.
  void speak(const std::string& id, const std::string& text, std::uint64_t end_ms) {
    ScreenSpeechContextOf speech(app(), m_state);
    auto open = speech.open_for(kMeeting);
    ASSERT_TRUE(open);
    open->push_speech({id, text, end_ms});
    open->dispatch_speech();
    m_clock->advance(1500ms);
  }
  std::vector<visual::VisualReference> stored() { return visual::load_visual_references(m_folder).value_or(std::vector<visual::VisualReference>{}); }

  static std::uint32_t top_colour_of(const visual::CapturedScreenFrame& frame) {
    const auto* p = frame.pixels.data() + (std::size_t{10} * frame.width + 10) * 4;
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  }
  static std::vector<std::uint8_t> png_of(const visual::CapturedScreenFrame& frame) {
    core::RgbImage rgb{.pixels = {}, .width = frame.width, .height = frame.height};
    rgb.pixels.reserve(frame.pixels.size() / 4 * 3);
    for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
      rgb.pixels.insert(rgb.pixels.end(), {frame.pixels[i + 2], frame.pixels[i + 1], frame.pixels[i]});
    }
    return *core::encode_png_rgb(rgb);
  }
  // Waits until every decision started so far has been stored and reported.
  void settle() {
    std::vector<core::JoinHandle<void>> tasks;
    {
      core::PoisonableMutex::Guard slot(m_state->lock);
      if (!m_state->runtime) return;
      core::PoisonableMutex::Guard guard(m_state->runtime->decision_tasks->lock);
      tasks = m_state->runtime->decision_tasks->handles;
    }
    quorvil::testing::run(await_task_handles(tasks));
  }

  std::unique_ptr<quorvil::testing::FixtureWindow> m_window;
  visual::CaptureWindow m_source;
  std::shared_ptr<visual::LockedVisualSession> m_session;
  std::shared_ptr<CaptureHistory> m_history;
};

TEST_F(ScreenContextDesktopTest, KeptAnswersSaveOneScreenshotPerPictureAndTheFinishDrainsInOrder) {
  const auto first = capture_picture(1);
  speak("m1:1", "this chart shows the quarter", first + 100);
  settle();
  ASSERT_EQ(saved_images(), 1u);
  ASSERT_EQ(events_named("visual-context:updated").size(), 1u);

  // Another line on the same picture: tied to the screenshot, nothing new saved or decided.
  const auto again = capture_picture(1);
  speak("m1:2", "and the same chart again", again + 100);
  settle();
  EXPECT_EQ(saved_images(), 1u);
  EXPECT_EQ(m_client->asked_count(), 1u);
  auto references = stored();
  ASSERT_EQ(references.size(), 2u);
  EXPECT_EQ(references[1].transcript_id, "m1:2");
  EXPECT_EQ(references[1].image_file, references[0].image_file);

  const auto second = capture_picture(9);  // far from the first picture's colours
  speak("m1:3", "now the next slide", second + 100);
  settle();
  EXPECT_EQ(saved_images(), 2u);

  // Two lines on two more pictures wait in the queue when the recording finishes.
  const auto third = capture_picture(5);
  const auto fourth = capture_picture(13);
  {
    ScreenSpeechContextOf speech(app(), m_state);
    auto open = speech.open_for(kMeeting);
    ASSERT_TRUE(open);
    open->push_speech({"m1:4", "the third slide", third + 1});
    open->push_speech({"m1:5", "and the fourth", std::max(fourth + 100, third + 2'000)});
  }
  auto drains = start_finish_drain(app());
  ASSERT_EQ(drains.size(), 1u);
  quorvil::testing::run(drains[0].wait());

  EXPECT_EQ(saved_images(), 4u);
  EXPECT_EQ(m_clock->slept().size(), 1u);  // the second line left 1.5 s after the first
  references = stored();
  ASSERT_EQ(references.size(), 5u);
  const auto order = event_order();
  const auto completed = std::ranges::find(order, "finish_drain_completed");
  ASSERT_NE(completed, order.end());
  EXPECT_EQ(std::find(completed, order.end(), "retention_completed"), order.end());
  EXPECT_EQ(std::find(completed, order.end(), "storage_task_completed"), order.end());
  EXPECT_FALSE(m_session->session.accepting);
}

TEST_F(ScreenContextDesktopTest, AStopInTheMiddleOfADecisionStoresNothing) {
  auto answer = std::make_shared<core::Latch>();
  m_client->hold_all(answer);
  const auto at = capture_picture(5);
  speak("m1:1", "look at this", at + 100);
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return m_client->asked_count() == 1; }));
  stop_active_screen_context(app());
  answer->set();
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return m_client->in_flight() == 0; }));
  EXPECT_TRUE(m_session->session.stopped);
  EXPECT_EQ(saved_images(), 0u);
  EXPECT_TRUE(stored().empty());
  EXPECT_TRUE(events_named("visual-context:updated").empty());
}

}  // namespace
}  // namespace quorvil::visual_commands
