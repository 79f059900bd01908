// The reliability event collector hears the recording's live lines and the capture failures on
// the delivery path while it lives, and nothing once it is gone.
#include "selfcheck/reliability/reliability_event_collector.h"

#include <gtest/gtest.h>

namespace quorvil::selfcheck {
namespace {

using core::Json;

Json line(std::string text, std::string session) {
  return {{"sessionId", std::move(session)}, {"seq", 0}, {"text", std::move(text)}, {"isFinal", true}, {"ts", 10}};
}

const Json kCaptureFailure = {{"code", "AUDIO_CAPTURE_FAILED"}, {"message", "lost"}, {"sessionId", "other"}};

TEST(ReliabilityEventCollectorTest, CountsTheWatchedMeetingsLinesAndEveryCaptureFailureWhileItLives) {
  std::optional<ReliabilityEventCollector> collector(std::in_place);
  auto& lines = collector->lines();
  sealed_case::observe_live_line(line("Amber, before any meeting", "m1"));
  EXPECT_EQ(lines.copy(), sealed_case::LiveLineObserver{});
  {
    std::lock_guard lock(lines.mutex);
    lines.observer.session = "m1";
  }
  sealed_case::observe_live_line(line("Amber, then birch", "m1"));
  sealed_case::observe_live_line(line("cedar", "m2"));
  sealed_case::observe_live_line(line(" \t ", "m1"));
  host::observe_capture_failure_event(kCaptureFailure);
  host::observe_capture_failure_event({{"code", "AUDIO_CAPTURE_INTERRUPTED"}, {"message", "paused"}});
  {
    std::lock_guard lock(lines.mutex);
    lines.observer.closed = true;
  }
  sealed_case::observe_live_line(line("delta while finishing", "m1"));

  sealed_case::LiveLineObserver expected;
  expected.session = "m1";
  expected.closed = true;
  expected.lines = 1;
  expected.cues[0] = expected.cues[1] = true;
  EXPECT_EQ(lines.copy(), expected);
  EXPECT_EQ(collector->failures().count(), 1u);

  // Once the collector is gone, the events reach no one and a new collector starts empty.
  collector.reset();
  sealed_case::observe_live_line(line("eagle", "m1"));
  host::observe_capture_failure_event(kCaptureFailure);
  ReliabilityEventCollector next;
  EXPECT_EQ(next.lines().copy(), sealed_case::LiveLineObserver{});
  EXPECT_EQ(next.failures().count(), 0u);
}

}  // namespace
}  // namespace quorvil::selfcheck
