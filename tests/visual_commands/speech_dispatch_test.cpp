// Dispatching queued lines to screenshot decisions: one line per interval with the frame on
// screen when it was spoken, lines without a retained frame kept for the dialogue, lines put
// back while their image or the decision capacity is taken, and the dialogue the model gets.
#include <gtest/gtest.h>

#include "visual_commands/screen_context_fixture.h"
#include "visual_commands/speech_dispatch.h"

namespace quorvil::visual_commands {
namespace {

using namespace std::chrono_literals;
using fixtures::compact_frame;
using visual::fixtures::unordered;

constexpr std::uint64_t kSpokenAt = 100'000;

class SpeechDispatchTest : public fixtures::ScreenContextTest {
 protected:
  SpeechDispatchTest() : m_runtime(make_runtime()) {}
  ~SpeechDispatchTest() override { settle(*m_runtime); }

  void queue(const std::string& id, const std::string& text, std::uint64_t end_ms = kSpokenAt) {
    visual::enqueue_speech_item(m_runtime->speech_queue, {id, text, end_ms});
  }
  void dispatch() { dispatch_speech_to_visual_context(app(), *m_runtime); }
  visual::VisualContextSession& session() { return m_runtime->session->session; }
  std::vector<std::string> outcomes() {
    std::vector<std::string> found;
    for (const auto& line : lines("speech_dispatch")) found.push_back(line["outcome"].get<std::string>());
    return found;
  }

  std::unique_ptr<ScreenContextRuntime> m_runtime;
};

TEST_F(SpeechDispatchTest, OneLinePerIntervalWithTheFrameOnScreen) {
  m_runtime->history->compact.push_back(compact_frame(10, 95'000, 99'000));
  m_runtime->history->compact.push_back(compact_frame(200, 101'000, 103'000));  // after the line
  queue("a", "first line", kSpokenAt);
  queue("b", "second line", kSpokenAt + 5'000);

  dispatch();
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return m_client->asked_count() == 1; }));
  m_clock->advance(1000ms);
  dispatch();  // within the interval: nothing leaves
  EXPECT_EQ(m_client->asked_count(), 1u);
  EXPECT_EQ(visual::describe_speech_queue(m_runtime->speech_queue, m_clock->now())["nextSubmissionInMs"], 500);
  m_clock->advance(500ms);
  dispatch();
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return m_client->asked_count() == 2; }));

  const auto dispatched = lines("speech_dispatch");
  ASSERT_EQ(dispatched.size(), 2u);
  EXPECT_EQ(dispatched[0]["transcriptId"], "a");
  EXPECT_EQ(dispatched[0]["selectedCaptureAtMs"], 95'000);
  EXPECT_EQ(dispatched[0]["selectedStorage"], "compact");
  EXPECT_EQ(dispatched[0]["outcome"], "prepare");
  EXPECT_EQ(dispatched[0]["speechAgeAtDispatchMs"], 100'000);  // the wall clock reads 200 s
  EXPECT_EQ(dispatched[0]["queue"]["queuedParts"], 1);
  EXPECT_EQ(dispatched[1]["selectedCaptureAtMs"], 101'000);

  // The model hears what came before a line, never the line itself; the dialogue ends with it.
  const auto asked = m_client->asked();
  EXPECT_EQ(asked[0].preceding_dialogue, "");
  EXPECT_EQ(asked[1].preceding_dialogue, "\nfirst line");
  EXPECT_EQ(asked[1].segment, "second line");
  EXPECT_TRUE(asked[1].frames.empty());  // a line of speech is decided on its text
  EXPECT_EQ(session().dialogue, "\nfirst line\nsecond line");
  EXPECT_TRUE(session().frames.empty());
}

TEST_F(SpeechDispatchTest, LinesWithoutARetainedFrameStillReachTheDialogue) {
  struct Case {
    const char* name;
    std::deque<visual::RingFrame> raw;
  };
  std::vector<Case> cases;
  cases.push_back({"empty history", {}});
  // The newest raw frame was last seen 100 s after the line: the lookup gives up at once.
  auto late = compact_frame(30, 50'000, kSpokenAt + 100'000);
  late.raw_image = std::make_shared<visual::RawImage>();
  cases.push_back({"newest raw frame too late", {late}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_runtime->history->raw = c.raw;
    m_clock->advance(2000ms);
    queue(c.name, "spoken without a screen");
    dispatch();
    const auto misses = lines("historical_frame_miss");
    ASSERT_FALSE(misses.empty());
    EXPECT_EQ(unordered(misses.back()), unordered({{"transcriptId", c.name},
                                                   {"speechEndMs", kSpokenAt},
                                                   {"targetAtMs", kSpokenAt},
                                                   {"reason", "no_retained_frame_at_or_before_target"}}));
    EXPECT_EQ(lines("dialogue_preserved_without_frame").back()["chars"], 23);
    EXPECT_TRUE(session().dialogue.ends_with("\nspoken without a screen"));
  }
  EXPECT_EQ(m_client->asked_count(), 0u);
  EXPECT_TRUE(m_runtime->speech_queue.items.empty());
}

TEST_F(SpeechDispatchTest, LinesWaitWhileTheirImageOrTheCapacityIsTaken) {
  struct Case {
    const char* name;
    std::uint64_t last_seen_before_line_ms;
    bool image_reserved;
    std::size_t pending;
    const char* outcome;
  };
  const Case cases[] = {
      {"image pending", 1'000, true, 0, "deferred_pending_image_or_capacity"},
      // 40 s old: the history still has it, but the ring check does not, so its reservation is
      // not looked at.
      {"reserved frame 40 s old", 40'000, true, 0, "prepare"},
      {"two decisions pending", 1'000, false, 2, "deferred_pending_image_or_capacity"},
      {"one decision pending", 1'000, false, 1, "prepare"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "line" + std::to_string(n++);
    const auto seen = kSpokenAt - c.last_seen_before_line_ms;
    auto frame = compact_frame(static_cast<std::uint8_t>(40 * n), seen - 500, seen);
    m_runtime->history->compact = {frame};
    {
      core::PoisonableMutex::Guard guard(m_runtime->session->lock);
      session().pending_decisions.clear();
      session().reserved_image_keys.clear();
      for (std::size_t i = 0; i < c.pending; ++i) session().pending_decisions["held" + std::to_string(i)] = 1;
      if (c.image_reserved) session().reserved_image_keys.insert(visual::frame_image_key(frame));
    }
    m_clock->advance(1500ms);
    queue(id, "about this");
    dispatch();
    EXPECT_EQ(outcomes().back(), c.outcome);
    const bool deferred = std::string_view(c.outcome) != "prepare";
    EXPECT_EQ(m_runtime->speech_queue.items.size(), deferred ? 1u : 0u);
    EXPECT_TRUE(session().frames.empty());
    m_runtime->speech_queue.items.clear();
    settle(*m_runtime);
  }
}

TEST_F(SpeechDispatchTest, ADeferredLineIsRetriedEveryInterval) {
  m_runtime->history->compact.push_back(compact_frame(10, 95'000, 99'000));
  session().pending_decisions = {{"x", 1}, {"y", 1}};
  queue("a", "first");
  queue("b", "second", kSpokenAt + 3'000);
  for (int step = 0; step < 4; ++step) {
    dispatch();
    m_clock->advance(750ms);
  }
  // Two of the four steps were due; the line stayed first both times.
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"deferred_pending_image_or_capacity",
                                                  "deferred_pending_image_or_capacity"}));
  EXPECT_EQ(lines("speech_dispatch")[1]["transcriptId"], "a");
  ASSERT_EQ(m_runtime->speech_queue.items.size(), 2u);
  EXPECT_EQ(m_runtime->speech_queue.items.front().transcript_id, "a");
  EXPECT_EQ(m_client->asked_count(), 0u);
}

TEST_F(SpeechDispatchTest, WordsOfDroppedLinesGoToTheDialogueFirst) {
  for (int i = 0; i < 9; ++i) queue("t" + std::to_string(i), "line " + std::to_string(i), kSpokenAt + i * 2'000);
  ASSERT_EQ(m_runtime->speech_queue.evicted_parts, 1u);
  dispatch();
  EXPECT_TRUE(m_runtime->speech_queue.preserved_context.empty());
  EXPECT_EQ(lines("dialogue_preserved_after_backlog_trim").at(0)["chars"], 7);
  // The dropped line, then the dispatched one, whose frame was missing.
  EXPECT_EQ(session().dialogue, "\n\nline 0\nline 1");
}

TEST_F(SpeechDispatchTest, APoisonedSessionConsumesTheLine) {
  m_runtime->history->compact.push_back(compact_frame(10, 95'000, 99'000));
  try {
    core::PoisonableMutex::Guard holder(m_runtime->session->lock);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  queue("a", "first");
  dispatch();
  EXPECT_TRUE(m_runtime->speech_queue.items.empty());
  EXPECT_EQ(m_client->asked_count(), 0u);
  EXPECT_TRUE(session().dialogue.empty());
}

}  // namespace
}  // namespace quorvil::visual_commands
